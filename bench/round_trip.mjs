// Bridge round trip from page script in the real window, against a promise the page
// settles itself, measured in the same run. Prints figures; never part of the test run.
//
// Each round makes CALLS calls of GetToolsByVersion one after another (each sent when
// the previous one has been answered) and as many page-local promises, each resolved by
// a message the page posts to itself (a MessageChannel: one task away, like a reply
// from outside, with no timer clamping). The calls go through the page's channel
// exactly as the bridge module sends them; the replies are picked up where the channel
// hands batches to the page. The page's clock counts whole milliseconds, so each round
// also prints the mean (the round's time over its calls), which is finer.
// Usage: node bench/round_trip.mjs [ROUNDS]

import { startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { launchWorkbench } from './processes.mjs';

const CALLS = 1000;
const rounds = Number(process.argv[2] ?? 5);

const roundScript = `
  const done = arguments[arguments.length - 1];
  const calls = arguments[0];
  const base = arguments[1];
  const waiting = new Map();
  const deliver = window.__ketrilDeliver;
  window.__ketrilDeliver = (...args) => {
    for (const item of args[0]) {
      const settle = item && item.k === 'r' ? waiting.get(item.id) : undefined;
      if (settle) { waiting.delete(item.id); settle(item); }
    }
    return deliver(...args);
  };
  const call = (id) => new Promise((resolve) => {
    waiting.set(id, resolve);
    window.__ketrilTransport.send(JSON.stringify({ id, op: 'GetToolsByVersion', args: [] }));
  });
  const channel = new MessageChannel();
  let wake = null;
  channel.port1.onmessage = () => wake();
  const local = () => new Promise((resolve) => { wake = resolve; channel.port2.postMessage(0); });
  (async () => {
    const bridge = [];
    const page = [];
    const callsStarted = performance.now();
    for (let i = 0; i < calls; i += 1) {
      const started = performance.now();
      const reply = await call(base + i);
      if (!reply.ok) throw new Error(reply.err);
      bridge.push(performance.now() - started);
    }
    const callsTime = performance.now() - callsStarted;
    const localStarted = performance.now();
    for (let i = 0; i < calls; i += 1) {
      const started = performance.now();
      await local();
      page.push(performance.now() - started);
    }
    const localTime = performance.now() - localStarted;
    window.__ketrilDeliver = deliver;
    channel.port1.close();
    done({ bridge, page, callMean: callsTime / calls, localMean: localTime / calls });
  })().catch((error) => done({ error: String(error) }));`;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

function summary(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  return { median: quantile(sorted, 0.5), p99: quantile(sorted, 0.99) };
}

function spread(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const f = (v) => v.toFixed(2);
  return `min ${f(sorted[0])} / median ${f(quantile(sorted, 0.5))} / max ${f(sorted[sorted.length - 1])} ms`;
}

const display = await startDisplay();
try {
  const workbench = await launchWorkbench(display.display);
  try {
    // Start-up work (the editor, the first calls of the page) settles first.
    await waitFor(async () => workbench.execute('return !!document.querySelector(".monaco-editor");'), {
      timeout: 120000, what: 'the code editor',
    });
    // A round may take longer than WebDriver's default 30 s on a busy machine.
    await workbench.request('POST', workbench.sessionPath('/timeouts'), { script: 600000 });
    const results = [];
    for (let round = 0; round < rounds; round += 1) {
      const result = await workbench.request('POST', workbench.sessionPath('/execute/async'), {
        script: roundScript,
        args: [CALLS, 8000000 + round * CALLS],
      });
      if (result.error) throw new Error(result.error);
      const bridge = summary(result.bridge);
      const page = summary(result.page);
      results.push({ bridge, page, callMean: result.callMean, localMean: result.localMean });
      console.log(`round ${round + 1}: GetToolsByVersion median ${bridge.median.toFixed(2)} ms, p99 ${bridge.p99.toFixed(2)} ms,` +
        ` mean ${result.callMean.toFixed(3)} ms; page-local promise median ${page.median.toFixed(2)} ms,` +
        ` p99 ${page.p99.toFixed(2)} ms, mean ${result.localMean.toFixed(3)} ms`);
    }
    console.log(`round trip of ${CALLS} calls, ${rounds} rounds:`);
    console.log(`  call median:            ${spread(results.map((r) => r.bridge.median))}`);
    console.log(`  call p99:               ${spread(results.map((r) => r.bridge.p99))}`);
    console.log(`  call mean:              ${spread(results.map((r) => r.callMean))}`);
    console.log(`  page-local median:      ${spread(results.map((r) => r.page.median))}`);
    console.log(`  page-local mean:        ${spread(results.map((r) => r.localMean))}`);
    console.log(`  median minus local:     ${spread(results.map((r) => r.bridge.median - r.page.median))}`);
    console.log(`  targets: median within 2 ms of the local promise, p99 under 10 ms`);
  } finally {
    await workbench.close();
  }
} finally {
  display.stop();
}
