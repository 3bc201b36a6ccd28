import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { createFakeTransport } from './fakeTransport.js';

window.__ketrilTransport = createFakeTransport();

afterEach(() => {
  cleanup();
  window.__ketrilTransport?.reset?.();
});
