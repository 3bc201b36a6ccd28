// A project opened, browsed, edited and saved in the real window.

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

function makeProject(home) {
  const project = join(home, 'demo app');
  mkdirSync(join(project, 'lib'), { recursive: true });
  mkdirSync(join(project, 'build'), { recursive: true });
  mkdirSync(join(project, '.dart_tool'), { recursive: true });
  writeFileSync(
    join(project, 'pubspec.yaml'),
    'name: demo_app\nversion: 1.2.3+4\nenvironment:\n  sdk: ">=3.0.0 <4.0.0"\ndependencies:\n  flutter:\n    sdk: flutter\ndev_dependencies:\n  lints: ^3.0.0\n',
  );
  writeFileSync(join(project, 'lib', 'main.dart'), 'void main() {}\n');
  return project;
}

// The entry of the project tree labelled `label`, once the tree shows it.
const treeEntry = (workbench, label) => workbench.waitForElement(`//span[@class='tree-name'][normalize-space()='${label}']`);

async function text(workbench, selector) {
  return workbench.execute(`const e = document.querySelector(${JSON.stringify(selector)}); return e ? e.textContent : null;`);
}

test('a project opens from the folder dialog, its file edits in a tab and saves', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    const project = makeProject(workbench.home);
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.waitForTerminal(`Current Directory: ${project}\n`);

    // The tree skips dot-entries and build; the card reads pubspec.yaml.
    const names = await waitFor(async () => {
      const shown = await workbench.execute('return [...document.querySelectorAll(".tree-name")].map((e) => e.textContent);');
      return shown.includes('lib') ? shown : false;
    }, { what: 'the project tree' });
    assert.ok(!names.includes('build') && !names.includes('.dart_tool'), names.join(','));
    await waitFor(async () => (await text(workbench, '.project-name')) === 'demo_app', { what: 'the project card' });

    // A guarded action now runs in the project folder.
    await workbench.menu('Packages', 'Pub Get');
    await workbench.waitForTerminal(`[flutter] pub get @ ${project}\n`);

    await workbench.click(await treeEntry(workbench, 'lib'));
    await workbench.click(await treeEntry(workbench, 'main.dart'));
    await waitFor(async () => (await text(workbench, '.tab.active .tab-name')) === 'main.dart', { what: 'the tab' });
    const editor = await workbench.waitForElement('.monaco-editor textarea');
    // The editor highlights Dart: its tokens carry more than one colour class (its
    // styles and tokenizer run under the page's content security policy).
    await waitFor(async () => (await workbench.execute(
      'return new Set([...document.querySelectorAll(".monaco-editor .view-lines span span")].map((e) => e.className)).size;',
    )) > 1, { what: 'highlighted code' });
    await workbench.click(await workbench.find('.monaco-editor .view-lines'));
    await workbench.type(editor, '// edited\n');
    // Ctrl+S: the control key held while "s" is pressed.
    await workbench.keys('\uE009', 's');
    await workbench.waitForTerminal('[SYSTEM] Saved: main.dart\n');
    assert.match(readFileSync(join(project, 'lib', 'main.dart'), 'utf8'), /\/\/ edited/);
  } finally {
    await workbench.close();
  }
});

test('suggestions at the foot of the editor show whole, over the terminal, not cut off at its edge', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    const project = makeProject(workbench.home);
    const lines = [];
    for (let i = 0; i < 80; i += 1) lines.push(`int value${i}() => ${i};`);
    writeFileSync(join(project, 'lib', 'main.dart'), `${lines.join('\n')}\n`);
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'lib'));
    await workbench.click(await treeEntry(workbench, 'main.dart'));
    // The file is in the editor once its code is highlighted.
    await waitFor(async () => (await workbench.execute(
      'return new Set([...document.querySelectorAll(".monaco-editor .view-lines span span")].map((e) => e.className)).size;',
    )) > 1, { what: 'highlighted code' });
    await workbench.click(await workbench.find('.monaco-editor .view-lines'));
    // Ctrl+End: the last line, at the foot of the editor; there "val" asks for the words.
    await workbench.keys('\uE009', '\uE010');
    const editor = await workbench.find('.monaco-editor textarea');
    await workbench.type(editor, 'val');
    // The last row of the list is the list's own at its centre, not the terminal's. The
    // rows are there before the editor has placed and shown the list: what counts is
    // where it settles, and a list cut off at the terminal's edge never gets there.
    let seen;
    await waitFor(async () => {
      seen = await workbench.execute(`
        const rows = [...document.querySelectorAll('.suggest-widget .monaco-list-row')];
        if (rows.length < 8) return { rows: rows.length };
        const box = rows[rows.length - 1].getBoundingClientRect();
        const editorBottom = document.querySelector('.monaco-editor').getBoundingClientRect().bottom;
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { below: box.top > editorBottom, inList: !!hit?.closest('.suggest-widget') };
      `);
      return seen.below && seen.inList;
    }, { what: 'the suggestion list' }).catch((error) => assert.fail(`${error.message}; last seen ${JSON.stringify(seen)}`));
    // Closed, the list is hidden whole, not left on top of the terminal.
    const centre = await workbench.execute(`
      const box = document.querySelector('.suggest-widget').getBoundingClientRect();
      return [box.left + box.width / 2, box.top + box.height / 2];
    `);
    await workbench.keys('\uE00C');
    await waitFor(async () => workbench.execute(
      'return !document.elementFromPoint(arguments[0], arguments[1])?.closest(".suggest-widget");', ...centre,
    ), { what: 'the suggestion list closed' });
  } finally {
    await workbench.close();
  }
});

test('an app started from the Debug menu takes Hot Reload, Hot Restart and Quit from their buttons', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    const project = makeProject(workbench.home);
    // A stand-in `flutter run` that, as the real one, reads single keys until "q".
    writeFileSync(join(workbench.home, 'tools', 'flutter'), [
      '#!/bin/bash',
      'if [ "$1" = --version ]; then echo "Flutter 3.24.0"; exit 0; fi',
      'if [ "$1" != run ]; then echo "[flutter] $* @ $PWD"; exit 0; fi',
      'echo "[app] running on $3 in $PWD"',
      'while read -rsn1 key; do echo "[app] key $key"; [ "$key" = q ] && exit 0; done',
      '',
    ].join('\n'));
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.waitForTerminal(`Current Directory: ${project}\n`);
    await waitFor(async () => (await text(workbench, '.project-name')) === 'demo_app', { what: 'the project card' });

    // Opening Debug asks for the device list; the choice waits for its answer.
    await workbench.openMenu('Debug');
    await waitFor(async () => workbench.execute(
      "const open = document.querySelector('.menu.open'); return !!open && !open.textContent.includes('Looking for devices');",
    ), { what: 'the device list in the Debug menu' });
    await workbench.menu('Debug', 'LINUX');
    await workbench.waitForTerminal(`[app] running on linux in ${project}\n`);

    // The page is told the command that was asked for, not the change of folder before it.
    const prompt = await waitFor(async () => workbench.execute(
      'const p = document.querySelector(".term-input-line.running .prompt"); return p ? p.title : false;',
    ), { what: 'the running prompt' });
    assert.equal(prompt, "Typing goes to: flutter run -d 'linux'");
    for (const [label, key] of [['Hot Reload', 'r'], ['Hot Restart', 'R'], ['Quit', 'q']]) {
      await workbench.click(await workbench.findByXPath(`//button[normalize-space()='${label}']`));
      await workbench.waitForTerminal(`[app] key ${key}\n`);
    }
    await workbench.waitForTerminal('exit 0');
    await waitFor(async () => workbench.execute('return !document.querySelector(".term-reload");'), { what: 'the buttons gone' });
  } finally {
    await workbench.close();
  }
});
