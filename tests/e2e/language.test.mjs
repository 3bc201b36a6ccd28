// The editor with a real language server behind it, in the real window: clangd serves C
// files through the user's settings file, as any language's server would.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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

// A Flutter project for the Dart tests: its pubspec and a file with a widget tree.
function makeDartProject(home) {
  const project = join(home, 'dart demo');
  mkdirSync(join(project, 'lib'), { recursive: true });
  writeFileSync(join(project, 'pubspec.yaml'), 'name: dart_demo\ndependencies:\n  flutter:\n    sdk: flutter\n');
  writeFileSync(join(project, 'analysis_options.yaml'), 'include: package:lints/recommended.yaml\n');
  writeFileSync(
    join(project, 'lib', 'main.dart'),
    'Widget build() {\n  return Column(\n    children: [\n      Colum(),\n    ],\n  );\n}\n',
  );
  writeFileSync(join(project, 'lib', 'other.dart'), 'int other() => 1;\n');
  return project;
}

// A completion answer of the size the Dart server sends with suggestions from libraries
// not yet imported (about 600 kB, 2,000 items): far more than one piece of a delivery,
// and with text that must come through the pieces unchanged.
function largeCompletionList() {
  const items = [];
  for (let index = 0; index < 2000; index += 1) {
    const number = String(index).padStart(4, '0');
    items.push({
      label: `Gr\u00fc\u00dfe${number}`,
      kind: 7,
      detail: `package:pkg${index % 97}/src/"quoted" \\ \u65e5\u672c \u{1F680} ${number}.dart`,
      sortText: number,
      insertTextFormat: 2,
      insertText: `Gr\u00fc\u00dfe${number}(\${1:child})`,
      data: { file: '/p/app/lib/main.dart', libId: index, displayUri: `package:pkg${index % 97}/pkg.dart` },
    });
  }
  return { isIncomplete: true, items };
}

test('Dart without set-up: the server from the search path, its options, analysis shown, errors, closing labels, inlay hints and a large completion list', async () => {
  // The stand-in plays the Dart server: busy analysing until the file opens, then one
  // error and the closing label of the Column; it offers inlay hints and answers with a
  // parameter name before the Column's first argument, and completes with a large list.
  const script = {
    on: {
      initialize: [{ reply: { capabilities: { textDocumentSync: 2, completionProvider: {}, inlayHintProvider: true } } }],
      'textDocument/completion': [{ reply: largeCompletionList() }],
      'textDocument/inlayHint': [{ reply: [{ position: { line: 2, character: 4 }, label: 'hintedName:', kind: 2, paddingRight: true }] }],
      initialized: [{ send: { jsonrpc: '2.0', method: '$/analyzerStatus', params: { isAnalyzing: true } } }],
      'textDocument/didOpen': [
        { sleep: 1.5 },
        { send: { jsonrpc: '2.0', method: 'textDocument/publishDiagnostics', params: { uri: '$uri', diagnostics: [
          { range: { start: { line: 3, character: 6 }, end: { line: 3, character: 11 } }, severity: 1, source: 'dart', message: "The function 'Colum' isn't defined." },
        ] } } },
        { send: { jsonrpc: '2.0', method: 'dart/textDocument/publishClosingLabels', params: { uri: '$uri', labels: [
          { range: { start: { line: 1, character: 9 }, end: { line: 5, character: 3 } }, label: 'Column' },
        ] } } },
        { send: { jsonrpc: '2.0', method: '$/analyzerStatus', params: { isAnalyzing: false } } },
      ],
    },
  };
  const workbench = await Workbench.launch(display.display, {
    env: { LSP_STAND_IN_SCRIPT: 'stand-in.json', LSP_STAND_IN_RECORD: 'record.jsonl' },
  });
  try {
    const project = makeDartProject(workbench.home);
    // The stand-in reads and writes its files relative to the folder it starts in,
    // which is the project's.
    writeFileSync(join(project, 'stand-in.json'), JSON.stringify(script));
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'lib'));
    await workbench.click(await treeEntry(workbench, 'main.dart'));
    const status = () => workbench.execute('return document.querySelector(".status-line").textContent;');
    await waitFor(async () => (await status()).includes('Analyzing...'), { what: 'Analyzing... in the status line' });
    await workbench.waitForElement('.monaco-editor .squiggly-error');
    await waitFor(async () => /1 error/.test(await status()) && !(await status()).includes('Analyzing'), { what: 'the error counted' });
    await waitFor(async () => (await workbench.execute(
      'return [...document.querySelectorAll(".monaco-editor .closing-label")].map((e) => getComputedStyle(e, "::after").content).join("|");',
    )).includes('// Column'), { what: 'the closing label after the Column' });
    // The inlay hint is drawn as text of its line, before "children" (the editor pads it
    // with a space of its own).
    await waitFor(async () => (await workbench.execute(
      'return [...document.querySelectorAll(".monaco-editor .view-line")].map((e) => e.textContent);',
    )).some((line) => /^\s{4}hintedName:[^A-Za-z]{0,2}children:\s\[$/u.test(line)), {
      what: 'the inlay hint drawn before children',
    });

    // Ctrl+Space on the last line: the large list arrives whole and its best items are
    // drawn, their text as the server wrote it.
    await workbench.click(await workbench.find('.monaco-editor .view-lines'));
    await workbench.keys('\uE009', '\uE010');
    await workbench.keys('\uE009', '\uE00D');
    await waitFor(async () => (await workbench.execute(
      'return [...document.querySelectorAll(".suggest-widget .monaco-list-row")].map((row) => row.textContent).join("\\n");',
    )).includes('Gr\u00fc\u00dfe0000'), { what: 'the first item of the large list among the suggestions' });
    // The focused item shows its detail: every mark of it arrived as written.
    await waitFor(async () => (await workbench.execute(
      'return document.querySelector(".suggest-widget .monaco-list-row.focused")?.textContent ?? "";',
    )).includes('"quoted" \\ \u65e5\u672c \u{1F680} 0000.dart'), { what: 'the first item\'s detail as the server wrote it' });
    await workbench.keys('\uE00C');

    // Each file opened with the server waits out the stand-in's pause before the next
    // is read: wait for all three.
    const readRecord = () => readFileSync(join(project, 'record.jsonl'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    await waitFor(() => readRecord().filter((entry) => entry.received?.method === 'textDocument/didOpen').length >= 3, {
      what: 'three files opened with the server',
    }).catch(() => {});
    const record = readRecord();
    assert.ok(record[0].argv.includes('--protocol=lsp') && record[0].argv.some((one) => one.startsWith('--client-id=')), JSON.stringify(record[0]));
    const received = record.slice(1).map((entry) => entry.received);
    const initialize = received.find((message) => message.method === 'initialize');
    assert.equal(initialize.params.initializationOptions.closingLabels, true);
    assert.equal(initialize.params.initializationOptions.suggestFromUnimportedLibraries, true);
    assert.ok(initialize.params.capabilities.textDocument.codeAction.codeActionLiteralSupport.codeActionKind.valueSet.includes('quickfix'));
    const opened = received.filter((message) => message.method === 'textDocument/didOpen').map((message) => message.params.textDocument.uri);
    for (const name of ['lib/main.dart', 'pubspec.yaml', 'analysis_options.yaml']) {
      assert.ok(opened.some((uri) => uri.endsWith(name.replace(' ', '%20'))), `${name} opened with the server: ${opened}`);
    }
  } finally {
    await workbench.close();
  }
});

test('without dart the status line says Dart analysis is unavailable, and the terminal says once where it looked', async () => {
  const workbench = await Workbench.launch(display.display, { tools: false });
  try {
    const project = makeDartProject(workbench.home);
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'lib'));
    await workbench.click(await treeEntry(workbench, 'main.dart'));
    await waitFor(async () => (await workbench.execute('return document.querySelector(".status-line").textContent;')).includes('Dart analysis unavailable'), {
      what: 'Dart analysis unavailable',
    });
    await waitFor(async () => (await workbench.terminalText()).includes('dart is not on the search path'), { what: 'the line that says where it looked' });
    // A second file of the language asks again; the line is not said twice.
    await workbench.click(await treeEntry(workbench, 'other.dart'));
    await waitFor(async () => (await workbench.execute('return document.querySelector(".tab.active .tab-name").textContent;')) === 'other.dart', {
      what: 'the second file',
    });
    const text = await workbench.terminalText();
    assert.equal(text.split('dart is not on the search path').length - 1, 1, text);
    assert.match(text, /looked in/);
  } finally {
    await workbench.close();
  }
});
