import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The host serves dist/ from its own app:// scheme with index.html at "/", so the
// built page refers to its files as absolute /assets/... paths. Everything the
// page needs (fonts, icons, logo) is emitted as a file of its own: nothing inlined
// as data URLs, nothing fetched from elsewhere.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // Module preloading is native in the web view; the polyfill only adds fetch code.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.js'],
    include: ['src/**/*.test.{js,jsx}'],
    css: false,
  },
});
