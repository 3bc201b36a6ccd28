// Debugging in the real window: a real debug adapter (debugpy, set for Python files in the
// user's settings file) driven from the gutter, the keys and the Run menu; and the Flutter
// tool's adapter and daemon as stand-ins written from their protocols.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Workbench, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

const KEY = { F5: '\uE035', F10: '\uE03A', SHIFT: '\uE008', CONTROL: '\uE009' };

// The workbench's search path is the stand-in tools, /usr/bin and /bin: its python3 is the one asked.
const hasDebugpy = spawnSync('python3', ['-c', 'import debugpy'], { env: { PATH: '/usr/bin:/bin' } }).status === 0;

const treeEntry = (workbench, label) => workbench.waitForElement(`//span[@class='tree-name'][normalize-space()='${label}']`);

// Clicks the editor's glyph margin beside line `line` (which the editor shows).
async function clickGutter(workbench, line) {
  const point = await waitFor(() => workbench.execute(`
    const margin = document.querySelector('.monaco-editor .glyph-margin');
    const number = [...document.querySelectorAll('.monaco-editor .line-numbers')].find((one) => one.textContent.trim() === '${line}');
    if (!margin || !number) return null;
    const across = margin.getBoundingClientRect();
    const down = number.getBoundingClientRect();
    return { x: across.left + across.width / 2, y: down.top + down.height / 2 };`), { what: `line ${line} shown in the editor` });
  await workbench.clickAt(point.x, point.y);
}

// The editor line the stopped-line highlight is on, or null when there is none.
const highlightedLine = (workbench) =>
  workbench.execute(`
    const mark = document.querySelector('.monaco-editor .debug-current-line');
    if (!mark) return null;
    const top = mark.getBoundingClientRect().top;
    const number = [...document.querySelectorAll('.monaco-editor .line-numbers')]
      .find((one) => Math.abs(one.getBoundingClientRect().top - top) < 2);
    return number ? Number(number.textContent.trim()) : null;`);

const variableValue = (workbench, name) =>
  workbench.execute(`
    const row = [...document.querySelectorAll('.debug-variable')].find((one) => one.querySelector('.debug-name')?.textContent === ${JSON.stringify(name)});
    return row ? row.querySelector('.debug-value').textContent : null;`);


const PROGRAM = [
  'def main():', //            1
  "    name = 'ketril'", //     2
  '    count = 41', //          3
  '    count += 1', //          4
  '    print(name, count)', //  5
  '', //                        6
  'main()', //                  7
  '',
].join('\n');

test('a Python program under debugpy: a gutter breakpoint, F5 stops on it with its values shown, F10 steps, Shift+F5 stops; the Run menu starts it too', { skip: !hasDebugpy && 'debugpy is not installed (python3-debugpy)' }, async () => {
  const settings = {
    debugAdapters: {
      python: { command: ['python3', '-m', 'debugpy.adapter'], fileExtensions: ['.py'], launch: { program: '${file}', console: 'internalConsole' } },
    },
  };
  const workbench = await Workbench.launch(display.display, { files: { '.config/KetrilBuilder/settings.json': JSON.stringify(settings) } });
  try {
    const project = join(workbench.home, 'py demo');
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, 'main.py'), PROGRAM);
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'main.py'));
    await workbench.waitForElement('.monaco-editor .line-numbers');

    await clickGutter(workbench, 4);
    await workbench.waitForElement('.monaco-editor .debug-breakpoint');

    const stopsOnTheBreakpoint = async (start) => {
      await start();
      await waitFor(async () => (await highlightedLine(workbench)) === 4, { what: 'the stopped line 4 highlighted' });
      await waitFor(async () => (await variableValue(workbench, 'count')) === '41', { what: 'count = 41 in the Variables view' });
      assert.equal(await variableValue(workbench, 'name'), "'ketril'");
      // The breakpoint is verified by the adapter.
      assert.equal(await workbench.execute("return document.querySelectorAll('.monaco-editor .debug-breakpoint.unverified').length;"), 0);
    };

    await stopsOnTheBreakpoint(() => workbench.keys(KEY.F5));
    await workbench.keys(KEY.F10);
    await waitFor(async () => (await highlightedLine(workbench)) === 5, { what: 'the highlight moved to line 5' });
    await waitFor(async () => (await variableValue(workbench, 'count')) === '42', { what: 'count = 42 after the step' });
    await workbench.keys(KEY.SHIFT, KEY.F5);
    await waitFor(async () => (await highlightedLine(workbench)) === null, { what: 'the highlight gone after Shift+F5' });
    await waitFor(async () => (await workbench.execute("return document.querySelector('.debug-toolbar') === null;")), {
      what: 'the debug toolbar gone with the session',
    });

    // The Run menu starts it as F5 does; the editor still takes typing afterwards.
    await stopsOnTheBreakpoint(() => workbench.menu('Run', 'Start Debugging (F5)'));
    await workbench.keys(KEY.SHIFT, KEY.F5);
    await waitFor(async () => (await highlightedLine(workbench)) === null, { what: 'the highlight gone after the second Shift+F5' });
  } finally {
    await workbench.close();
  }
});

const support = (name) => fileURLToPath(new URL(`../support/${name}`, import.meta.url));

// A `flutter` whose `debug_adapter` and `daemon` are the stand-ins written from the
// protocols; the adapter records what it reads in $HOME/adapter.jsonl and fails a hot
// reload with the text of $HOME/reload-error.txt while that file exists.
const FLUTTER = `#!/bin/sh
case "$1" in
  --version) printf 'Flutter 3.24.0 • channel stable • https://example.invalid\\nTools • Dart 3.5.0\\n'; exit 0 ;;
  debug_adapter) exec python3 '${support('flutter_adapter_stand_in.py')}' --record "$HOME/adapter.jsonl" --reload-error "$HOME/reload-error.txt" ;;
  daemon) exec python3 '${support('flutter_daemon_stand_in.py')}' "$@" ;;
esac
echo "[flutter] $* @ $PWD"
`;

// The requests `command` the stand-in adapter has read.
function adapterRequests(home, command) {
  const record = join(home, 'adapter.jsonl');
  if (!existsSync(record)) return [];
  return readFileSync(record, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((entry) => entry.message.type === 'request' && entry.message.command === command);
}

const reloadNote = (workbench) =>
  workbench.execute(`
    const note = document.querySelector('.debug-reload');
    return note ? { text: note.textContent, error: note.classList.contains('error') } : null;`);

test('a Flutter app under the tool\'s adapter: Ctrl+S makes one hot reload with its time shown, a failed reload stays until dismissed, the daemon\'s devices are offered', async () => {
  const workbench = await Workbench.launch(display.display, { files: { 'tools/flutter': FLUTTER } });
  try {
    const project = join(workbench.home, 'app');
    mkdirSync(join(project, 'lib'), { recursive: true });
    writeFileSync(join(project, 'pubspec.yaml'), 'name: app\ndependencies:\n  flutter:\n    sdk: flutter\n');
    writeFileSync(join(project, 'lib', 'main.dart'), 'void main() {\n  print(1);\n}\n');
    writeFileSync(workbench.dialogScript, `${project}\n`);
    await workbench.menu('File', 'Open Folder');
    await workbench.click(await treeEntry(workbench, 'lib'));
    await workbench.click(await treeEntry(workbench, 'main.dart'));
    await workbench.waitForElement('.monaco-editor .line-numbers');

    // The daemon's devices in the status line's picker: the one that arrived and stayed,
    // and the emulator not started; the device chosen there is the one the app runs on.
    await workbench.click(await workbench.waitForElement('.device-picker-button'));
    const listed = () => workbench.execute("return [...document.querySelectorAll('.device-picker-list button, .device-picker-list span')].map((e) => e.textContent);");
    await waitFor(async () => {
      const entries = await listed();
      return entries.includes('Linux (linux-x64)') && entries.includes('Pixel 7') && !entries.some((e) => e.includes('sdk gphone64'));
    }, { what: "the daemon's devices in the picker" });
    await workbench.click(await workbench.findByXPath("//div[contains(@class,'device-picker-list')]//button[normalize-space()='Linux (linux-x64)']"));
    await waitFor(async () => (await workbench.execute("return document.querySelector('.device-picker-button').textContent;")).includes('Linux · debug'), {
      what: 'Linux chosen in the status line',
    });

    await workbench.keys(KEY.F5);
    await workbench.waitForElement("//button[@aria-label='Open DevTools']");
    const launch = await waitFor(() => adapterRequests(workbench.home, 'launch')[0], { what: 'the launch request' });
    assert.equal(launch.message.arguments.program, 'lib/main.dart');
    assert.equal(launch.message.arguments.cwd, project);
    assert.deepEqual(launch.message.arguments.toolArgs, ['-d', 'linux']);

    // An edit saved with Ctrl+S: one reload, and how long it took.
    const edit = async (text) => {
      await workbench.click(await workbench.find('.monaco-editor .view-lines'));
      await workbench.keys(KEY.CONTROL, '\uE010');
      await workbench.type(await workbench.find('.monaco-editor textarea'), text);
      await workbench.keys(KEY.CONTROL, 's');
    };
    await edit('// one\n');
    await waitFor(async () => /^Reloaded in \d+ ms/.test((await reloadNote(workbench))?.text ?? ''), { what: '"Reloaded in N ms"' });
    assert.equal(adapterRequests(workbench.home, 'hotReload').length, 1);

    // A reload the tool refuses: its message stays until dismissed.
    writeFileSync(join(workbench.home, 'reload-error.txt'), "lib/main.dart:2:11: Error: Expected ';' after this.");
    await edit('// two\n');
    await waitFor(async () => (await reloadNote(workbench))?.error === true, { what: 'the failed reload shown' });
    assert.match((await reloadNote(workbench)).text, /Expected ';' after this/);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.match((await reloadNote(workbench))?.text ?? '', /Expected ';' after this/, 'the error stays');
    assert.equal(adapterRequests(workbench.home, 'hotReload').length, 2);
    await workbench.click(await workbench.find('.debug-reload .debug-dismiss'));
    await waitFor(async () => (await reloadNote(workbench)) === null, { what: 'the error dismissed' });

    await workbench.keys(KEY.SHIFT, KEY.F5);
    await waitFor(async () => adapterRequests(workbench.home, 'disconnect').length === 1, { what: 'the disconnect request' });
  } finally {
    await workbench.close();
  }
});
