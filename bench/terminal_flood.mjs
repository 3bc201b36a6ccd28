// Terminal flood, start-up and idle memory of the real window, each against its
// reference in the same run. Prints figures; never part of the test run.
//
// The flood also goes, in the same rounds, to the same built page in Debian's Chromium
// (headless, the window's size), fed by a stand-in back end (flood_bridge.js) that
// delivers the same output in the same events, batches and flow control as the
// workbench; KETRIL_FLOOD_CHROMIUM=0 leaves it out, KETRIL_FLOOD_CHROMIUM_PAGE names the
// built page to show (default frontend/dist).

import { execSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { Workbench, startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { launchChromium, serve } from './chromium.mjs';

// KETRIL_FLOOD_MIB makes the flood smaller for a quick look on a busy machine.
const FLOOD_BYTES = Number(process.env.KETRIL_FLOOD_MIB ?? 64) * 1024 * 1024;
const LINE = 'flood line 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRST';
const floodCommand = `yes '${LINE}' | head -c ${FLOOD_BYTES}`;

function mb(bytes) {
  return bytes / (1024 * 1024);
}

function referenceSeconds() {
  const started = performance.now();
  execSync(`bash -c "${floodCommand} > /dev/null"`);
  return (performance.now() - started) / 1000;
}

// Shows the built page in Chromium with the stand-in back end ready to flood.
async function chromiumPage(display, size) {
  const folder = resolve(process.env.KETRIL_FLOOD_CHROMIUM_PAGE ?? new URL('../frontend/dist', import.meta.url).pathname);
  const standIn = `window.__floodStandIn = ${JSON.stringify({ command: floodCommand, text: LINE, bytes: FLOOD_BYTES })};\n` +
    readFileSync(new URL('./flood_bridge.js', import.meta.url), 'utf8');
  const server = await serve(folder, standIn);
  let page = null;
  try {
    page = await launchChromium(size, display);
    await page.request('POST', page.sessionPath('/url'), { url: `${server.url}/` });
  } catch (error) {
    await page?.close();
    server.close();
    throw error;
  }
  return { execute: (script) => page.execute(script), typeCommand: (command) => page.typeCommand(command),
    close: async () => { await page.close(); server.close(); } };
}

async function flood(display, env = {}, size = null) {
  const workbench = size ? await chromiumPage(display, size) : await Workbench.launch(display, { env });
  try {
    // The flood starts once the page is idle, with the code editor loaded.
    await waitFor(async () => workbench.execute('return !!document.querySelector(".monaco-editor");'), {
      what: 'the code editor',
    });
    const before = await workbench.execute('return window.__ketrilTerminal.byteCount();');
    const target = before + Buffer.byteLength(`${floodCommand}\n`) + FLOOD_BYTES;
    // The page measures its own responsiveness while the flood runs: a timer every
    // 20 ms notes how late it fires, which is how late a key press would be handled.
    await workbench.execute(`
      window.__floodLag = [];
      let expected = performance.now() + 20;
      window.__floodTimer = setInterval(() => {
        const now = performance.now();
        window.__floodLag.push(now - expected);
        expected = now + 20;
      }, 20);
      return true;`);
    const started = performance.now();
    await workbench.typeCommand(floodCommand);
    // byteCount() counts what the terminal emulator has parsed, so this waits until
    // the whole flood has been through the view (the buffer itself keeps only its
    // scrollback of lines). The terminal's line ends add a CR per line on top.
    await waitFor(async () => (await workbench.execute('return window.__ketrilTerminal.byteCount();')) >= target, {
      timeout: 600000,
      interval: 100,
      what: 'the whole flood through the terminal',
    });
    const reached = performance.now();
    // The page writes its "exit" line after the command's last output (a page that
    // draws no such line, as the older one compared with, ends when the bytes are in;
    // the stand-in back end ends no command).
    const ended = env.KETRIL_PAGE_DIR || size ? false : await waitFor(
      async () => /[\u2713\u2717] exit \d+/.test(await workbench.execute('return window.__ketrilTerminal.tail(3);')),
      { timeout: 30000, interval: 50, what: 'the end of the command' },
    ).then(() => true, () => false);
    const seconds = ((ended ? performance.now() : reached) - started) / 1000;
    const lag = await workbench.execute(`
      clearInterval(window.__floodTimer);
      const lag = window.__floodLag.slice().sort((a, b) => a - b);
      return { max: lag[lag.length - 1], p95: lag[Math.floor(lag.length * 0.95)], samples: lag.length };`);
    // The last lines of the buffer: the flood's lines must be the newest ones shown.
    const tail = await workbench.execute('return window.__ketrilTerminal.tail(6);');
    const parsed = await workbench.execute('return window.__ketrilTerminal.byteCount();');
    const windowSize = await workbench.execute('return { width: window.innerWidth, height: window.innerHeight };');
    return { seconds, reachedSeconds: (reached - started) / 1000, lag, parsed: parsed - before, tailOk: tail.includes(LINE), ended, window: windowSize };
  } finally {
    await workbench.close();
  }
}

// Seconds from the launch to the page's first render (its root holds an element), and
// the page's own time of its first contentful paint, in seconds from its navigation
// (null for a page that paints no content, as the empty page).
async function startupSeconds(display, env) {
  const started = performance.now();
  const workbench = await Workbench.launch(display, { env, waitForShell: false });
  try {
    await waitFor(async () => workbench.execute('return !!document.querySelector("#root > *, #rendered");'), {
      interval: 10,
      what: 'first render',
    });
    const seconds = (performance.now() - started) / 1000;
    const paint = env.KETRIL_PAGE_DIR ? null : await waitFor(
      async () => workbench.execute(
        'return performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")?.startTime ?? false;'),
      { timeout: 10000, interval: 20, what: 'the first contentful paint' },
    ).then((ms) => ms / 1000, () => null);
    return { seconds, paint };
  } finally {
    await workbench.close();
  }
}

function pss(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/Pss:\s+(\d+) kB/.exec(rollup)[1]) * 1024;
  } catch {
    return 0;
  }
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...(children.get(all[i]) ?? []));
  return all;
}

async function idleMemory(display) {
  const workbench = await Workbench.launch(display);
  try {
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const program = Number(spawnSync('pgrep', ['-n', '-f', 'ketril_e2e'], { encoding: 'utf8' }).stdout.trim());
    const processes = descendants(program).filter((pid) => {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      return name !== 'bash';
    });
    return processes.reduce((sum, pid) => sum + pss(pid), 0);
  } finally {
    await workbench.close();
  }
}

const display = await startDisplay();
try {
  // Several rounds, each a fresh window, so one slow moment on a shared machine
  // shows as a spread instead of as the figure.
  const rounds = Number(process.env.KETRIL_FLOOD_ROUNDS ?? 3);
  const reference = referenceSeconds();
  const referenceRate = mb(FLOOD_BYTES) / reference;
  // KETRIL_FLOOD_COMPARE_PAGE names a built page folder (another version of the page,
  // such as the line drawer the terminal emulator replaced) to flood in the same rounds.
  const views = [{ name: 'workbench', env: {} }];
  if (process.env.KETRIL_FLOOD_COMPARE_PAGE) {
    views.push({ name: 'compared page', env: { KETRIL_PAGE_DIR: process.env.KETRIL_FLOOD_COMPARE_PAGE } });
  }
  if (process.env.KETRIL_FLOOD_CHROMIUM !== '0') views.push({ name: 'Chromium, stand-in back end', env: {}, chromium: true });
  let size = null; // the workbench window's, for Chromium
  const spread = (values, digits) => {
    const sorted = values.slice().sort((a, b) => a - b);
    return `min ${sorted[0].toFixed(digits)} / median ${sorted[Math.floor(sorted.length / 2)].toFixed(digits)} / max ${sorted[sorted.length - 1].toFixed(digits)}`;
  };
  const figures = views.map(() => ({ rates: [], reachedRates: [], p95s: [], maxima: [] }));
  for (let round = 0; round < rounds; round += 1) {
    for (const [index, view] of views.entries()) {
      const result = await flood(display.display, view.env, view.chromium ? size : null);
      if (!view.chromium) size ??= result.window;
      const rate = mb(FLOOD_BYTES) / result.seconds;
      figures[index].rates.push(rate);
      figures[index].reachedRates.push(mb(FLOOD_BYTES) / result.reachedSeconds);
      figures[index].p95s.push(result.lag.p95);
      figures[index].maxima.push(result.lag.max);
      console.log(`${view.name}, round ${round + 1}: ${mb(FLOOD_BYTES).toFixed(0)} MiB in ${result.seconds.toFixed(2)} s = ${rate.toFixed(1)} MB/s` +
        `, page timer lateness p95 ${result.lag.p95.toFixed(0)} ms, max ${result.lag.max.toFixed(0)} ms (${result.lag.samples} samples)` +
        `; to the last byte parsed ${(mb(FLOOD_BYTES) / result.reachedSeconds).toFixed(1)} MB/s; load ${loadavg()[0].toFixed(2)}`);
      console.log(`  every byte through the view: ${result.parsed >= FLOOD_BYTES ? 'yes' : 'NO'} (${result.parsed} bytes), newest lines on screen: ${result.tailOk ? 'yes' : 'NO'}, end of the command shown: ${result.ended ? 'yes' : 'NO'}`);
    }
  }
  for (const [index, view] of views.entries()) {
    const { rates, reachedRates, p95s, maxima } = figures[index];
    console.log(`${view.name} over ${rounds} rounds: MB/s ${spread(rates, 1)} (to the last byte parsed ${spread(reachedRates, 1)});` +
      ` timer p95 ms ${spread(p95s, 0)}; timer max ms ${spread(maxima, 0)}` +
      ` (to /dev/null: ${referenceRate.toFixed(0)} MB/s)`);
  }

  const empty = mkdtempSync(join(tmpdir(), 'ketril-empty-page-'));
  writeFileSync(join(empty, 'index.html'), '<!doctype html><html><body><div id="rendered"></div></body></html>');
  const runs = 3;
  let page = 0;
  let bare = 0;
  const paints = [];
  for (let i = 0; i < runs; i += 1) {
    const workbench = await startupSeconds(display.display, {});
    page += workbench.seconds;
    if (workbench.paint !== null) paints.push(workbench.paint);
    bare += (await startupSeconds(display.display, { KETRIL_PAGE_DIR: empty })).seconds;
  }
  console.log(`start-up to first render (through WebDriver, mean of ${runs}): workbench ${(page / runs).toFixed(2)} s,` +
    ` empty page ${(bare / runs).toFixed(2)} s, ratio ${(page / bare).toFixed(2)}; the workbench page's first contentful` +
    ` paint ${paints.map((p) => p.toFixed(2)).join(', ')} s after its navigation began; load ${loadavg()[0].toFixed(2)}`);

  console.log(`idle memory (PSS of the program and its web processes): ${mb(await idleMemory(display.display)).toFixed(0)} MB`);
} finally {
  display.stop();
}
