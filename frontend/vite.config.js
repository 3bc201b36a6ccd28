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
    // The page is one bundle by design (the code editor is most of it); it is read
    // from memory, so its size costs no download time.
    chunkSizeWarningLimit: 8192,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.js'],
    include: ['src/**/*.test.{js,jsx}'],
    css: false,
    // Tests render the whole page; on a loaded machine that takes more than the
    // default five seconds, which says nothing about the page.
    testTimeout: 30000,
  },
});
