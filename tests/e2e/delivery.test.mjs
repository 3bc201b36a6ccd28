// What the back end sends reaches the real page: a flood of output, carried in many
// batches that the page acknowledges one by one, arrives whole, in order and once, and
// the page is still answered after it.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Workbench, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

test('a flood of output reaches the page whole, in order and once, and the page is answered after it', async () => {
  const workbench = await Workbench.launch(display.display, {});
  try {
    // Every batch the host hands over is noted on its way into the page's channel.
    await workbench.execute(`
      const deliver = window.__ketrilDeliver;
      window.__flood = { texts: [], batches: 0, paced: 0 };
      window.__ketrilDeliver = (batch, paced, ...rest) => {
        window.__flood.batches += 1;
        if (paced) window.__flood.paced += 1;
        for (const item of batch) if (item && item.k === 'e' && item.n === 'terminal_log') window.__flood.texts.push(item.d[0]);
        return deliver(batch, paced, ...rest);
      };
      return true;`);
    const count = 600000; // about 4.5 MB of lines: a few full batches
    await workbench.typeCommand(`seq 1 ${count}`);
    await waitFor(async () => /[\u2713\u2717] exit \d+/.test(await workbench.execute('return window.__ketrilTerminal.tail(3);')),
      { timeout: 120000, interval: 250, what: 'the end of the flood' });
    const seen = await workbench.execute(`
      const lines = window.__flood.texts.join('').replace(/\\r/g, '').split('\\n').filter((line) => /^\\d+$/.test(line));
      let inOrder = 0;
      while (inOrder < lines.length && lines[inOrder] === String(inOrder + 1)) inOrder += 1;
      return { lines: lines.length, inOrder, batches: window.__flood.batches, paced: window.__flood.paced };`);
    assert.equal(seen.inOrder, count, `lines in order from 1: ${JSON.stringify(seen)}`);
    assert.equal(seen.lines, count, `no line twice: ${JSON.stringify(seen)}`);
    assert.ok(seen.paced > 0, `a flood goes in paced batches: ${JSON.stringify(seen)}`);
    await workbench.typeCommand('echo after the flood');
    await workbench.waitForTerminal('after the flood\n');
  } finally {
    await workbench.close();
  }
});
