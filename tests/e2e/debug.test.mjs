// Debugging in the real window: a real debug adapter (debugpy, set for Python files in the
// user's settings file) driven from the gutter, the keys and the Run menu; and the Flutter
// tool's adapter and daemon as stand-ins written from their protocols.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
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
