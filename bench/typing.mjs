// Key to character: how long a key press takes to show its character in the code editor
// and in the terminal's input line, in the workbench's window and in Chromium showing
// the same built page, measured in the same run. Prints figures; never part of the test
// run.
//
// What is timed, in the page: from the key's dispatch (the first keydown listener, on
// the window in its capture phase) to the end of the rendering update that draws the
// character (the editor's lines or the field's value show it, and that frame's paint is
// over). The keys come through WebDriver's actions, so each travels the engine's own
// input path to the page. The floor is the same measure on a page holding only an
// <input>: what the engine costs by itself.
//
// The workbench runs with its back end and opens a project through its menu as a person
// would; Chromium (Debian's package, headless, the window's size) gets the same page
// files from a small static server here, with a stand-in for the back end
// (typing_bridge.js) that answers with the same project.
// Usage: node bench/typing.mjs [ROUNDS] [PAGE_DIR]   (PAGE_DIR: a built frontend/dist)
//        KETRIL_TYPING_HEADED=1 shows Chromium in a window on the same display.

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { launchChromium, serve } from './chromium.mjs';
import { launchWorkbench, openProjectWithEditor } from './processes.mjs';

const rounds = Number(process.argv[2] ?? 5);
const pageDir = resolve(process.argv[3] ?? new URL('../frontend/dist', import.meta.url).pathname);
// Typed in each round, one key at a time: letters and spaces, so the editor offers its
// word suggestions as it does while someone types code.
const KEYS = 'value and more typing ';
// After each key the page finishes what the key set off (suggestions, the tab's unsaved
// mark) before the next one comes.
const SETTLE_MS = 120;
const KEY_CONTROL = '\uE009';
const KEY_END = '\uE010';
const KEY_ENTER = '\uE007';
const KEY_BACKSPACE = '\uE003';

const FLOOR_PAGE = '<!doctype html><html><body><input id="floor" type="text" autocomplete="off"></body></html>';

// The in-page probe. A frame is open from the probe's animation-frame callback (it
// registers first, so it runs ahead of the page's own callbacks) until the resize
// observation that the rendering update delivers after layout, just before it paints: a
// character that shows while a frame is open is painted by that frame; one that shows
// in a task is painted by the next. A message posted from the callback runs once that
// frame's update, paint included, is over.
const PROBE = `
if (!window.__typingProbe) {
  const marker = document.createElement('div');
  marker.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';
  document.body.appendChild(marker);
  let frame = 0;
  let open = false;
  let running = false;
  let state = null;
  const channel = new MessageChannel();
  channel.port1.onmessage = ({ data }) => {
    if (!state || state.target === null || data < state.target || state.end !== null) return;
    state.end = performance.now();
    running = false;
    state.settle();
  };
  new ResizeObserver(() => { open = false; }).observe(marker);
  const tick = () => {
    if (!running) return;
    requestAnimationFrame(tick);
    frame += 1;
    open = true;
    marker.style.width = (frame % 2) + 1 + 'px';
    channel.port2.postMessage(frame);
  };
  const seen = () => {
    if (!state || state.start === null || state.shown !== null || !state.check()) return;
    state.shown = performance.now();
    state.target = open ? frame : frame + 1;
  };
  window.addEventListener('keydown', (event) => {
    if (!state || state.start !== null) return;
    state.start = performance.now();
    state.stamp = event.timeStamp;
  }, true);
  window.addEventListener('input', seen);
  const lines = () => document.querySelector('.monaco-editor .view-lines');
  new MutationObserver(seen).observe(document.body, { childList: true, subtree: true, characterData: true });
  const text = (node) => node.textContent.replace(/\\u00a0/g, ' ');
  window.__typingProbe = {
    arm(kind, expected) {
      const field = kind === 'editor' ? null : document.activeElement;
      const check = kind === 'editor'
        ? () => [...(lines()?.querySelectorAll('.view-line') ?? [])].some((line) => text(line) === expected)
        : () => field.value.endsWith(expected);
      let settle = () => {};
      const done = new Promise((resolve) => { settle = resolve; });
      state = { check, start: null, stamp: null, shown: null, target: null, end: null, settle, done };
      running = true;
      requestAnimationFrame(tick);
    },
    async result() {
      const current = state;
      const late = new Promise((resolve) => setTimeout(resolve, 10000));
      await Promise.race([current.done, late]);
      running = false;
      if (current.end === null) return { error: current.start === null ? 'the key never arrived' : 'the character never showed' };
      return {
        dispatch: current.end - current.start,
        stamp: current.end - current.stamp,
        shown: current.shown - current.start,
      };
    },
  };
}
return true;`;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

function median(values) {
  return quantile(values.slice().sort((a, b) => a - b), 0.5);
}

function spread(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const f = (v) => v.toFixed(1);
  return `min ${f(sorted[0])} / median ${f(quantile(sorted, 0.5))} / max ${f(sorted[sorted.length - 1])} ms`;
}

const HEADED = process.env.KETRIL_TYPING_HEADED === '1';
async function executeAsync(page, script, ...args) {
  return page.request('POST', page.sessionPath('/execute/async'), { script, args });
}

// The project as the stand-in serves it: the files the real window opened.
function projectOf(root) {
  const files = {};
  for (const relative of ['pubspec.yaml', 'lib/main.dart', 'test/widget_test.dart'])
    files[relative] = readFileSync(join(root, relative), 'utf8');
  return { root, files };
}

// Opens the project and main.dart in a page backed by the stand-in.
async function openInStandIn(page) {
  await waitFor(async () => page.menu('File', 'Open Folder').then(() => true, () => false), {
    timeout: 60000, interval: 500, what: 'File > Open Folder',
  });
  const entry = (label) => waitFor(async () => {
    try {
      return await page.findByXPath(`//span[@class='tree-name'][normalize-space()='${label}']`);
    } catch {
      return false;
    }
  }, { timeout: 60000, what: `${label} in the tree` });
  await page.click(await entry('lib'));
  await page.click(await entry('main.dart'));
  await waitFor(async () => (await page.execute(
    'return new Set([...document.querySelectorAll(".monaco-editor .view-lines span span")].map((e) => e.className)).size;',
  )) > 1, { timeout: 60000, what: 'highlighted code in the editor' });
}

// Gives the field the keyboard with nothing typed in it yet (the editor: a new last line).
async function prepare(page, field) {
  if (field === 'editor') {
    await page.click(await page.find('.monaco-editor .view-lines'));
    await page.keys(KEY_CONTROL, KEY_END);
    await page.keys(KEY_ENTER);
    await waitFor(async () => page.execute('return !!document.activeElement?.closest(".monaco-editor");'), { what: 'the editor focused' });
  } else {
    const input = await page.find(field === 'input' ? 'input.term-input' : '#floor');
    await page.click(input);
    await page.keys(KEY_CONTROL, 'a');
    await page.keys(KEY_BACKSPACE);
    await waitFor(async () => page.execute('return document.activeElement?.tagName === "INPUT" && document.activeElement.value === "";'), {
      what: `the ${field} focused and empty`,
    });
  }
}

// One round of KEYS in one field: the time of each key.
async function typeRound(page, field) {
  await prepare(page, field);
  const times = [];
  let typed = '';
  for (const key of KEYS) {
    typed += key;
    await page.execute('window.__typingProbe.arm(arguments[0], arguments[1]);', field === 'editor' ? 'editor' : 'input', typed);
    await page.keys(key);
    const result = await executeAsync(page, 'const done = arguments[arguments.length - 1]; window.__typingProbe.result().then(done);');
    if (result.error) throw new Error(`${field}: ${result.error} (typed ${JSON.stringify(typed)})`);
    times.push(result);
    await sleep(SETTLE_MS);
  }
  return times;
}

const started = loadavg();
console.log(`page: ${pageDir}; load average ${started.map((v) => v.toFixed(2)).join(' ')}`);
if (!existsSync(join(pageDir, 'index.html'))) throw new Error(`no built page in ${pageDir} (build frontend/ first)`);
const floorDir = mkdtempSync(join(tmpdir(), 'ketril-typing-floor-'));
writeFileSync(join(floorDir, 'index.html'), FLOOR_PAGE);
const display = await startDisplay();
const closers = [];
try {
  const workbench = await launchWorkbench(display.display, { env: { KETRIL_PAGE_DIR: pageDir } });
  closers.push(() => workbench.close());
  const root = await openProjectWithEditor(workbench);
  const size = await workbench.execute('return { width: window.innerWidth, height: window.innerHeight };');
  const floor = await launchWorkbench(display.display, { env: { KETRIL_PAGE_DIR: floorDir }, waitForShell: false });
  closers.push(() => floor.close());
  const standIn = `window.__typingProject = ${JSON.stringify(projectOf(root))};\n${readFileSync(new URL('./typing_bridge.js', import.meta.url), 'utf8')}`;
  const server = await serve(pageDir, standIn, { '/floor.html': FLOOR_PAGE });
  closers.push(() => server.close());
  const chromium = await launchChromium(size, display.display, { headed: HEADED });
  closers.push(() => chromium.close());
  await chromium.request('POST', chromium.sessionPath('/url'), { url: `${server.url}/` });
  await openInStandIn(chromium);
  const chromiumFloor = await launchChromium(size, display.display, { headed: HEADED });
  closers.push(() => chromiumFloor.close());
  await chromiumFloor.request('POST', chromiumFloor.sessionPath('/url'), { url: `${server.url}/floor.html` });
  await waitFor(async () => floor.execute('return !!document.querySelector("#floor");'), { timeout: 60000, what: 'the floor page' });
  for (const page of [workbench, floor, chromium, chromiumFloor]) await page.execute(PROBE);

  const fields = [
    ['editor', workbench, chromium],
    ['input', workbench, chromium],
    ['floor', floor, chromiumFloor],
  ];
  // Per field and engine: the median of each round, and every key.
  const figures = new Map(fields.map(([field]) => [field, { workbench: [], chromium: [], all: { workbench: [], chromium: [] } }]));
  for (let round = 0; round < rounds; round += 1) {
    const line = [];
    for (const [field, ours, theirs] of fields) {
      for (const [engine, page] of [['workbench', ours], ['chromium', theirs]]) {
        const times = await typeRound(page, field);
        const entry = figures.get(field);
        entry[engine].push(median(times.map((t) => t.dispatch)));
        entry.all[engine].push(...times);
      }
      const entry = figures.get(field);
      line.push(`${field} ${entry.workbench[round].toFixed(1)} / ${entry.chromium[round].toFixed(1)} ms`);
    }
    console.log(`round ${round + 1} (workbench / Chromium, median of ${KEYS.length} keys): ${line.join('; ')}`);
  }

  console.log(`key to character, dispatch to drawn, ${rounds} rounds of ${KEYS.length} keys (medians per round):`);
  for (const [field, entry] of figures) {
    const ratio = median(entry.workbench) / median(entry.chromium);
    console.log(`  ${field.padEnd(7)} workbench ${spread(entry.workbench)}`);
    console.log(`  ${''.padEnd(7)} Chromium  ${spread(entry.chromium)}`);
    const stamp = (engine) => median(entry.all[engine].map((t) => t.stamp)).toFixed(1);
    const shown = (engine) => median(entry.all[engine].map((t) => t.shown)).toFixed(1);
    console.log(`  ${''.padEnd(7)} ratio ${ratio.toFixed(2)} (target at most 1.3); from the event's own time stamp:` +
      ` ${stamp('workbench')} / ${stamp('chromium')} ms; dispatch to shown: ${shown('workbench')} / ${shown('chromium')} ms`);
  }
  const ended = loadavg();
  console.log(`load average at the end: ${ended.map((v) => v.toFixed(2)).join(' ')}`);
} finally {
  for (const close of closers.reverse()) {
    try {
      await close();
    } catch {
      // Closing what is left; the figures are out.
    }
  }
  display.stop();
  rmSync(floorDir, { recursive: true, force: true });
}
