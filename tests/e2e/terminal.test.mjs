// The terminal as a user lives in it: a mistyped line costs one line, a running command
// can be stopped, and colours come through as a terminal shows them.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Workbench, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

async function withWorkbench(body) {
  const workbench = await Workbench.launch(display.display, {});
  try {
    await body(workbench);
  } finally {
    await workbench.close();
  }
}

test('a mistyped line costs one line: the shell answers the next command', async () => {
  await withWorkbench(async (workbench) => {
    await workbench.typeCommand('echo )');
    await workbench.typeCommand('echo "still here"');
    await workbench.waitForTerminal('still here');
    const text = await workbench.terminalText();
    assert.ok(!text.includes('[terminal] shell exited'), text);
  });
});

test('Stop ends a running command, whose end and status show', async () => {
  await withWorkbench(async (workbench) => {
    await workbench.typeCommand('sleep 30');
    // Stop stops the command that runs: it is clicked once the page shows one running.
    await waitFor(async () => workbench.execute('return !!document.querySelector(".term-busy");'), { what: 'the busy mark' });
    await workbench.click(await workbench.find('button.term-stop'));
    await workbench.waitForTerminal('exit 130');
    await workbench.typeCommand('echo after-stop');
    await workbench.waitForTerminal('after-stop\n');
  });
});

test('colours are kept as the cells attributes, never shown as escape codes', async () => {
  await withWorkbench(async (workbench) => {
    await workbench.typeCommand("printf '\\033[31mredword\\033[0m \\033[1mboldword\\033[0m\\n'");
    await workbench.waitForTerminal('redword boldword');
    const text = await workbench.terminalText();
    // The output line holds only the words; the codes became attributes of its cells.
    assert.ok(text.split('\n').includes('redword boldword'), text);
    const red = await workbench.execute(`
      const t = window.__ketrilTerminal; const at = t.find('redword boldword');
      return [t.cellAt(at.row, at.col), t.cellAt(at.row, at.col + 8)];`);
    assert.equal(red[0].char, 'r');
    assert.equal(red[0].fg, 1);
    assert.equal(red[1].char, 'b');
    assert.equal(red[1].bold, true);
  });
});
