import { afterEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import { createFakeTransport } from './fakeTransport.js';
// The page loads the terminal emulator's code after its first frame; loaded here ahead
// of the tests, so that no test's time goes to preparing it.
import '@xterm/xterm';

// The code editor cannot run under jsdom; every test gets a stand-in (monacoStub.jsx).
vi.mock('@monaco-editor/react', () => import('./monacoStub.jsx'));
vi.mock('../monaco.js', () => ({}));

// The terminal emulator runs for real. jsdom lacks the two browser parts it asks for
// when it opens into the page: media queries (for the pixel ratio) and a 2D canvas
// (for measuring glyphs). Without layout it keeps its default 80 x 24 size.
window.matchMedia ??= () => ({
  matches: false,
  addListener() {},
  removeListener() {},
  addEventListener() {},
  removeEventListener() {},
});
HTMLCanvasElement.prototype.getContext = () => null;

window.__ketrilTransport = createFakeTransport();

afterEach(() => {
  cleanup();
  window.__ketrilTransport?.reset?.();
});
