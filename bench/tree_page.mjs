// RefreshFolder from the page of the real window: the call leaves the page, the walk
// runs in the back end, and the time ends when the reply has been parsed in the page.
// Usage: node bench/tree_page.mjs FOLDER

import { Workbench, startDisplay } from '../tests/e2e/harness.mjs';

const folder = process.argv[2];
const display = await startDisplay();
try {
  const workbench = await Workbench.launch(display.display);
  try {
    const times = [];
    for (let run = 0; run < 3; run += 1) {
      const result = await workbench.request('POST', workbench.sessionPath('/execute/async'), {
        script: `
          const done = arguments[arguments.length - 1];
          const id = 9000000 + ${run};
          const deliver = window.__ketrilDeliver;
          const started = performance.now();
          window.__ketrilDeliver = (batch) => {
            const outcome = deliver(batch);
            const reply = batch.find((item) => item.k === 'r' && item.id === id);
            if (reply) {
              window.__ketrilDeliver = deliver;
              let count = 0;
              const walk = (node) => { count += 1; (node.children || []).forEach(walk); };
              walk(reply.v);
              done({ ms: performance.now() - started, count });
            }
            return outcome;
          };
          window.__ketrilTransport.send(JSON.stringify({ id, op: 'RefreshFolder', args: [${JSON.stringify(folder)}] }));`,
        args: [],
      });
      times.push(result);
    }
    const best = times.reduce((a, b) => (a.ms < b.ms ? a : b));
    console.log(`RefreshFolder from the page, reply parsed: ${best.ms.toFixed(0)} ms (${best.count} nodes, best of 3)`);
  } finally {
    await workbench.close();
  }
} finally {
  display.stop();
}
