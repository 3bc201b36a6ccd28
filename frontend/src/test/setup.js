import { afterEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import { createFakeTransport } from './fakeTransport.js';

// The code editor cannot run under jsdom; every test gets a stand-in (monacoStub.jsx).
vi.mock('@monaco-editor/react', () => import('./monacoStub.jsx'));
vi.mock('../monaco.js', () => ({}));

window.__ketrilTransport = createFakeTransport();

afterEach(() => {
  cleanup();
  window.__ketrilTransport?.reset?.();
});
