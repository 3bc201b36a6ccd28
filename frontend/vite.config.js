import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Parts of the code editor that nothing in this page can use: each acts only for a
// language service that offers it (inline completions, code lenses, linked editing,
// semantic colouring), and none of the page's language services offers these (the
// grammars colour text; the JSON service offers completion, hover, colours, symbols,
// folding, selection ranges, formatting and diagnostics; the language servers' client
// offers completion, parameter hints, hover, definitions, references, rename, code
// actions, formatting, symbols and inlay hints, so those parts stay in); or it serves the
// diff editor, the minimap or the experimental GPU renderer, none of which the page shows;
// or an iPad keyboard or an empty toolbar.
// Every grammar module of the editor package imports all of the editor's parts, so
// they are left out where they load (as empty modules), not merely left unimported.
// A part that something else still needs fails the build with a missing export.
export const LEFT_OUT_EDITOR_PARTS = [
  'editor/browser/widget/diffEditor/diffEditor.contribution.js',
  'editor/contrib/codelens/browser/codelensController.js',
  'editor/contrib/diffEditorBreadcrumbs/browser/contribution.js',
  'editor/contrib/floatingMenu/browser/floatingMenu.contribution.js',
  'editor/contrib/gpu/browser/gpuActions.js',
  'editor/contrib/inlineCompletions/browser/inlineCompletions.contribution.js',
  'editor/contrib/linkedEditing/browser/linkedEditing.js',
  'editor/contrib/sectionHeaders/browser/sectionHeaders.js',
  'editor/contrib/semanticTokens/browser/documentSemanticTokens.js',
  'editor/contrib/semanticTokens/browser/viewportSemanticTokens.js',
  'editor/contrib/suggest/browser/suggestInlineCompletions.js',
  'editor/standalone/browser/iPadShowKeyboard/iPadShowKeyboard.js',
];

// Whether the module `id` (as Vite names it, with any query) is the editor package's
// file `part` (a path under its esm/vs folder).
function isEditorFile(id, part) {
  return id.split('?')[0].replaceAll('\\', '/').endsWith(`/monaco-editor/esm/vs/${part}`);
}

const leaveOutEditorParts = {
  name: 'leave-out-editor-parts',
  enforce: 'pre',
  load(id) {
    return LEFT_OUT_EDITOR_PARTS.some((part) => isEditorFile(id, part)) ? 'export {};' : null;
  },
};

// The editor redraws a changed line by putting a freshly built line element in place of
// the old one. A web view that draws without compositing (WebKit on a machine with no
// GPU) then repaints the whole text area for every key, since the lines' container
// itself has changed, and it paints the bounding box of everything dirty in one piece:
// with anything else on the page changing in the same frame, that is the whole window
// (about 20 ms of painting per key here). The old element is kept instead and takes the
// new one's attributes and content, so only the line itself is repainted. The editor
// reads a line's content afresh from its element each time, and is handed the same
// element back as the line's. A package update that changes this code fails the build.
export const LINE_REDRAW = {
  file: 'editor/browser/view/viewLayer.js',
  from: `                const lineDomNode = line.getDomNode();
                lineDomNode.replaceWith(source);
                line.setDomNode(source);`,
  to: `                const lineDomNode = line.getDomNode();
                for (const name of lineDomNode.getAttributeNames()) {
                    if (!source.hasAttribute(name)) lineDomNode.removeAttribute(name);
                }
                for (const name of source.getAttributeNames()) {
                    const value = source.getAttribute(name);
                    if (lineDomNode.getAttribute(name) !== value) lineDomNode.setAttribute(name, value);
                }
                lineDomNode.replaceChildren(...source.childNodes);
                source.remove();
                line.setDomNode(lineDomNode);`,
};

// The editor hands a change of the markers (a language server's diagnostics) to the
// decorations that draw them after a timer of no delay, which a web view may run after
// it has drawn the next frame: the squiggles then wait a frame more. The change is
// handed over at the end of the task that made it instead, merged as before, so the
// frame after the diagnostics' arrival draws them.
export const MARKER_CHANGES = {
  file: 'platform/markers/common/markerService.js',
  from: `import { DebounceEmitter } from '../../../base/common/event.js';`,
  to: `import { MicrotaskEmitter as DebounceEmitter } from '../../../base/common/event.js';`,
};

// The changes the build makes to the editor's code, each checked to still apply.
export const EDITOR_CHANGES = [LINE_REDRAW, MARKER_CHANGES];

const changeEditorCode = {
  name: 'change-editor-code',
  enforce: 'pre',
  transform(code, id) {
    const change = EDITOR_CHANGES.find((one) => isEditorFile(id, one.file));
    if (!change) return null;
    if (!code.includes(change.from)) throw new Error(`${change.file}: the code to change is not there`);
    return code.replace(change.from, change.to);
  },
};

// Minified as usual, with every character past ASCII written as an escape. The web
// view keeps a script's text for as long as the page lives, one byte a character when
// all of it fits in Latin-1 and two bytes otherwise, and a few hundred characters in
// the editor's code (symbols in its tables and messages) would double its 3.3 million
// (7-9 MB more in the web process). A script that still holds one fails the build.
export const ASCII_ONLY_MINIFY = { compress: true, mangle: true, codegen: { asciiOnly: true } };

function firstNonAscii(code) {
  const at = code.search(/[^\x00-\x7f]/);
  return at < 0 ? null : { at, character: code[at] };
}

const asciiOnlyScripts = {
  name: 'ascii-only-scripts',
  apply: 'build',
  generateBundle(_options, bundle) {
    for (const file of Object.values(bundle)) {
      const found = file.type === 'chunk' ? firstNonAscii(file.code) : null;
      if (found) this.error(`${file.fileName}: ${JSON.stringify(found.character)} at ${found.at} is not written as an escape`);
    }
  },
};

// The program's version is written once, in the project() line of the build's
// CMakeLists.txt; the page shows it as __KETRIL_VERSION__.
export function programVersion(buildText) {
  const found = /^project\(\s*ketril\s+VERSION\s+([0-9]+(?:\.[0-9]+){0,3})[\s)]/m.exec(buildText);
  if (!found) throw new Error('CMakeLists.txt: no version in the project() line');
  return found[1];
}

const here = dirname(fileURLToPath(import.meta.url));
const PROGRAM_VERSION = programVersion(readFileSync(join(here, '..', 'CMakeLists.txt'), 'utf8'));

// The host serves dist/ from its own app:// scheme with index.html at "/", so the
// built page refers to its files as absolute /assets/... paths. Everything the
// page needs (fonts, icons, logo) is emitted as a file of its own: nothing inlined
// as data URLs, nothing fetched from elsewhere.
export default defineConfig({
  base: '/',
  define: { __KETRIL_VERSION__: JSON.stringify(PROGRAM_VERSION) },
  plugins: [leaveOutEditorParts, changeEditorCode, react(), asciiOnlyScripts],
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
    rolldownOptions: { output: { minify: ASCII_ONLY_MINIFY } },
  },
  worker: { plugins: () => [asciiOnlyScripts], rolldownOptions: { output: { minify: ASCII_ONLY_MINIFY } } },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.js'],
    include: ['src/**/*.test.{js,jsx}'],
    css: false,
    // The message layer's browser build is exported for browsers only; the tests run it
    // in Node with the browser parts jsdom provides.
    alias: { 'vscode-jsonrpc/browser': join(here, 'node_modules/vscode-jsonrpc/lib/browser/main.js') },
    // Tests render the whole page; on a loaded machine that takes more than the
    // default five seconds, which says nothing about the page.
    testTimeout: 30000,
  },
});
