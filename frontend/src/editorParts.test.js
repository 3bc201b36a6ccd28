// The editor parts the build leaves out are named by their paths in the editor package;
// a path that no longer exists (the package moved a file) would leave nothing out, and
// silently bring the unused code back into the page.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { EDITOR_CHANGES, LEFT_OUT_EDITOR_PARTS } from '../vite.config.js';

const editorPackage = dirname(createRequire(import.meta.url).resolve('monaco-editor/package.json'));

describe('editor parts left out of the page', () => {
  it.each(LEFT_OUT_EDITOR_PARTS)('%s is a file of the editor package', (part) => {
    expect(existsSync(join(editorPackage, 'esm/vs', part))).toBe(true);
  });
});

// The build changes a few pieces of the editor's code (see EDITOR_CHANGES); the code it
// changes must still be in the package as written.
describe('the editor\'s code the build changes', () => {
  it.each(EDITOR_CHANGES.map((change) => [change.file, change]))('%s is in the editor package as the build expects it', (_file, change) => {
    expect(readFileSync(join(editorPackage, 'esm/vs', change.file), 'utf8')).toContain(change.from);
  });
});
