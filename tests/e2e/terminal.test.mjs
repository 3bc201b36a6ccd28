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

test('a half-typed line is shown as waiting, refuses menu actions, and Stop cancels it', async () => {
  await withWorkbench(async (workbench) => {
    await workbench.typeCommand('echo "unbalanced');
    await workbench.waitForTerminal('the shell waits for the rest of this line');
    const prompt = () => workbench.execute('return document.querySelector(".term-input-line .prompt").textContent;');
    assert.equal(await prompt(), '>');
    await workbench.menu('Quality', 'Flutter Doctor');
    await workbench.waitForTerminal('[SYSTEM] The shell is waiting for the rest of "echo "unbalanced". Press Stop (or Ctrl+C) to cancel that line first.\n');
    await workbench.click(await workbench.find('button.term-stop'));
    await waitFor(async () => (await prompt()) === '$', { what: 'the prompt back to $' });
    await workbench.typeCommand('echo answered');
    const text = await workbench.waitForTerminal('answered\n');
    // The cancelled line never ran: its output would be the word alone on a line.
    assert.ok(!text.split('\n').includes('unbalanced'), text);
  });
});

test("the terminal's answer to a query of a program that has ended never lands in the next command", async () => {
  await withWorkbench(async (workbench) => {
    await workbench.typeCommand("printf '\\033[c'; sleep 2");
    await workbench.waitForTerminal('exit 0');
    await workbench.typeCommand('echo hi');
    const text = await workbench.waitForTerminal('hi\n');
    assert.ok(!text.includes('command not found'), text);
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
