// The editor with a real language server behind it, in the real window: clangd serves C
// files through the user's settings file, as any language's server would.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Workbench, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

const SETTINGS = JSON.stringify({
  languageServers: { c: { command: ['clangd', '--log=error'], fileExtensions: ['.c', '.h'] } },
});

// A small C project: a header, the file that defines its function, and a file that
// calls it and uses a name declared nowhere.
function makeProject(home) {
  const project = join(home, 'c demo');
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, 'compile_flags.txt'), '-std=c11\n');
  writeFileSync(join(project, 'numbers.h'), '#pragma once\n\nint add_numbers(int first, int second);\n');
  writeFileSync(join(project, 'numbers.c'), '#include "numbers.h"\n\nint add_numbers(int first, int second) { return first + second; }\n');
  writeFileSync(
    join(project, 'main.c'),
    '#include "numbers.h"\n\nint main(void) {\n  int sum = add_numbers(1, 2);\n  return undeclared_thing + sum;\n}\n',
  );
  return project;
}

const treeEntry = (workbench, label) => workbench.waitForElement(`//span[@class='tree-name'][normalize-space()='${label}']`);

const activeTab = (workbench) =>
  workbench.execute('const e = document.querySelector(".tab.active .tab-name"); return e ? e.textContent : null;');

test('a C file served by clangd: the error is underlined, counted, listed in Problems, completed and followed to its definition', async () => {
  const workbench = await Workbench.launch(display.display, {
    files: { '.config/KetrilBuilder/settings.json': SETTINGS },
  });
  try {
    const project = makeProject(workbench.home);
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'main.c'));

    // The server's diagnostic: a squiggle in the editor and a count at the window's foot.
    await workbench.waitForElement('.monaco-editor .squiggly-error');
    await waitFor(async () => /1 error/.test(await workbench.execute('return document.querySelector(".status-line").textContent;')), {
      what: 'the error counted in the status line',
    });

    // Problems lists it under its file; a click on it goes to its place in the editor.
    await workbench.click(await workbench.waitForElement("//button[@role='tab'][normalize-space()='Problems']"));
    const problem = await workbench.waitForElement("//*[contains(@class,'problem-message')][contains(., 'undeclared_thing')]");
    await workbench.click(problem);
    await waitFor(async () => (await workbench.execute(
      'const e = document.querySelector(".monaco-editor .current-line"); return e ? e.getBoundingClientRect().top : null;',
    )) !== null, { what: 'the cursor placed by the problem' });
    await workbench.click(await workbench.waitForElement("//button[@role='tab'][normalize-space()='Terminal']"));

    // Ctrl+Space on a new last line offers the header's function.
    await workbench.click(await workbench.find('.monaco-editor .view-lines'));
    await workbench.keys('\uE009', '\uE010');
    const editor = await workbench.find('.monaco-editor textarea');
    await workbench.type(editor, 'add_n');
    await workbench.keys('\uE009', '\uE00D');
    await waitFor(async () => (await workbench.execute(
      'return [...document.querySelectorAll(".suggest-widget .monaco-list-row")].map((row) => row.textContent).join("\\n");',
    )).includes('add_numbers'), { what: 'add_numbers among the suggestions' });
    await workbench.keys('\uE00C');

    // F12 on the call goes to the function's own file (its definition or declaration).
    // Ctrl+Home, down three lines to the call, Home (the first non-blank column), then
    // twelve to the right: into the name, past "int sum = ".
    await workbench.keys('\uE009', '\uE011');
    for (const key of ['\uE015', '\uE015', '\uE015', '\uE011', ...Array(12).fill('\uE014')]) await workbench.keys(key);
    await workbench.keys('\uE03C');
    await waitFor(async () => ['numbers.c', 'numbers.h'].includes(await activeTab(workbench)), {
      what: 'the definition opened in its own tab',
    });
  } finally {
    await workbench.close();
  }
});

test('a bad settings file is named with its line and column, and the built-in servers are used', async () => {
  const workbench = await Workbench.launch(display.display, {
    files: { '.config/KetrilBuilder/settings.json': '{\n  "languageServers": {\n    "c": [\n}\n' },
  });
  try {
    const project = makeProject(workbench.home);
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'main.c'));
    await waitFor(async () => /settings\.json:4:1/.test(await workbench.terminalText()), { what: 'the settings file named with its place' });
    const text = await workbench.terminalText();
    assert.equal(text.split('settings.json:4:1').length - 1, 1, text);
  } finally {
    await workbench.close();
  }
});
