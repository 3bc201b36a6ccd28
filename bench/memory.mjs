// Memory of the workbench: PSS (from /proc/<pid>/smaps_rollup) summed over the program
// and its WebKit processes, not the shell. Prints figures; never part of the test run.
//
// Each round measures, in fresh windows: the host showing an empty page (what the
// window and WebKit cost by themselves), the workbench at start, and the workbench with
// a project open and a file in the code editor, 5 s after and again after a minute idle
// (the figure with the target).
// Then a flood through the terminal (a command printing 256 MiB of lines; KETRIL_FLOOD_MIB
// sets another size, 0 leaves it out): the program and its web processes a minute after
// the window opened, idle, and again a minute after the command has ended, idle. Whatever
// is handed to the page must be given back: the target is the program within 20 MB of its
// figure before. KETRIL_MEMORY_FLOOD_ONLY=1 measures only the flood.
// With PAGE_DIR arguments (built frontend/dist folders), the empty page and the last of
// these are measured, the last once per folder, each page served in place of the embedded one, so that two builds of
// the page (or one with a piece left out, to see what that piece costs) are compared in
// the same run.
// The first round also prints the largest pieces of each process (libraries and private
// memory), to see what the figure is made of.
// Usage: node bench/memory.mjs [ROUNDS] [PAGE_DIR...]

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { basename } from 'node:path';

import {
  launchWorkbench, mb, memoryByMapping, memoryOf, openProjectWithEditor, otherWebKitProcesses, spread, workbenchProcesses,
} from './processes.mjs';

const rounds = Number(process.argv[2] ?? 3);
const pageDirs = process.argv.slice(3).map((dir) => resolve(dir));
// Memory is read once the page has settled (5 s after the last step), and with a project
// open once more after a minute untouched: the script engine collects and gives pages
// back on its own timers, 10-20 s after the work, so the first reading still holds what
// opening the project left behind, and the second is the window as it sits idle.
const SETTLE_MS = 5000;
const IDLE_MS = 60000;

// The largest pieces of each process's PSS (libraries by file name, private memory as
// [anon] and [heap]), at least 2 MB each.
function pieces(pid) {
  return [...memoryByMapping(pid)]
    .filter(([, bytes]) => bytes >= 2 * 1024 * 1024)
    .sort((a, b) => b[1] - a[1])
    .map(([mapping, bytes]) => `${basename(mapping).replace(/\.so[.0-9]*$/, '')} ${mb(bytes).toFixed(1)}`)
    .join(', ');
}

function reading(driverPid) {
  const byName = new Map();
  const parts = [];
  let sum = 0;
  let unique = 0;
  let program = null;
  const processes = workbenchProcesses(driverPid);
  const others = otherWebKitProcesses(processes.map(({ pid }) => pid));
  if (others.length > 0) console.log(`  note: ${others.length} other WebKit processes share the libraries; this reading is low`);
  for (const { pid, name } of processes) {
    const { pss, uss, rss } = memoryOf(pid);
    if (program === null) program = { pss, uss, rss };  // the program comes first
    sum += pss;
    unique += uss;
    byName.set(name, (byName.get(name) ?? 0) + pss);
    parts.push(`    ${name}: ${pieces(pid)}`);
  }
  return {
    sum,
    unique,
    program,
    detail: [...byName].map(([name, bytes]) => `${name} ${mb(bytes).toFixed(0)}`).join(', '),
    parts: parts.join('\n'),
  };
}

// One reading per wait in `waits` (milliseconds after `prepare`), in one window.
async function scenario(display, env, prepare, waits) {
  // The last window's processes are gone first: while they exit they share the libraries.
  await waitFor(async () => otherWebKitProcesses().length === 0, { timeout: 30000, what: 'the last window\'s processes to exit' })
    .catch(() => console.log('  note: WebKit processes from elsewhere are running; readings are low'));
  const workbench = await launchWorkbench(display, { env, waitForShell: prepare !== showEmptyPage });
  try {
    await prepare(workbench);
    const started = Date.now();
    const readings = [];
    for (const wait of waits) {
      await sleep(Math.max(0, wait - (Date.now() - started)));
      readings.push(reading(workbench.driver.pid));
    }
    return readings;
  } finally {
    await workbench.close();
  }
}

const empty = mkdtempSync(join(tmpdir(), 'ketril-empty-page-'));
writeFileSync(join(empty, 'index.html'), '<!doctype html><html><body><div id="rendered"></div></body></html>');
const showEmptyPage = async (workbench) =>
  waitFor(async () => workbench.execute('return !!document.querySelector("#rendered");'), { timeout: 120000, what: 'the empty page' });
// [labels, page environment, preparation, waits]: one label per wait.
const withProject = ['project and editor open', 'the same after 60 s idle'];
const scenarios = [
  [['empty page'], { KETRIL_PAGE_DIR: empty }, showEmptyPage, [SETTLE_MS]],
  ...(pageDirs.length === 0
    ? [
      [['workbench at start'], {}, async (workbench) =>
        waitFor(async () => workbench.execute('return !!document.querySelector(".monaco-editor");'), { timeout: 120000, what: 'the editor' }),
      [SETTLE_MS]],
      [withProject, {}, openProjectWithEditor, [SETTLE_MS, IDLE_MS]],
    ]
    : pageDirs.map((dir) => [withProject.map((label) => `${label}, page ${dir}`), { KETRIL_PAGE_DIR: dir }, openProjectWithEditor,
      [SETTLE_MS, IDLE_MS]])),
];

// The flood: lines as a build or a test run prints them, through the terminal.
const FLOOD_MIB = Number(process.env.KETRIL_FLOOD_MIB ?? 256);
const FLOOD_LINE = 'flood line 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRST';
const floodCommand = `yes '${FLOOD_LINE}' | head -c ${FLOOD_MIB * 1024 * 1024}`;

// Readings before and after the flood, each after a minute idle; and how long the flood took.
async function floodScenario(display) {
  await waitFor(async () => otherWebKitProcesses().length === 0, { timeout: 30000, what: 'the last window\'s processes to exit' })
    .catch(() => console.log('  note: WebKit processes from elsewhere are running; readings are low'));
  const workbench = await launchWorkbench(display);
  try {
    await waitFor(async () => workbench.execute('return !!document.querySelector(".monaco-editor");'),
      { timeout: 120000, what: 'the editor' });
    await sleep(IDLE_MS);
    const before = reading(workbench.driver.pid);
    const started = Date.now();
    await workbench.typeCommand(floodCommand);
    // The page writes its "exit" line after the command's last output has been through.
    await waitFor(async () => /[\u2713\u2717] exit \d+/.test(await workbench.execute('return window.__ketrilTerminal.tail(3);')),
      { timeout: 3600000, interval: 500, what: 'the end of the flood' });
    const seconds = (Date.now() - started) / 1000;
    const ended = reading(workbench.driver.pid);
    await sleep(IDLE_MS);
    const after = reading(workbench.driver.pid);
    return { before, ended, after, seconds };
  } finally {
    await workbench.close();
  }
}

const load = () => loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`load average at the start: ${load()}`);
const display = await startDisplay();
try {
  const floodOnly = process.env.KETRIL_MEMORY_FLOOD_ONLY === '1';
  const figures = new Map(scenarios.flatMap(([labels]) => labels.map((label) => [label, { pss: [], uss: [] }])));
  const floods = [];
  for (let round = 0; round < rounds; round += 1) {
    for (const [labels, env, prepare, waits] of floodOnly ? [] : scenarios) {
      const readings = await scenario(display.display, env, prepare, waits);
      readings.forEach(({ sum, unique, detail, parts }, index) => {
        const label = labels[index];
        figures.get(label).pss.push(mb(sum));
        figures.get(label).uss.push(mb(unique));
        console.log(`round ${round + 1}, ${label}: ${mb(sum).toFixed(0)} MB PSS, ${mb(unique).toFixed(0)} MB USS (PSS by process: ${detail})`);
        // What each process's figure is made of, once: the first round.
        if (round === 0) console.log(`  largest pieces in MB PSS:\n${parts}`);
      });
    }
    if (FLOOD_MIB > 0 && pageDirs.length === 0) {
      const flood = await floodScenario(display.display);
      floods.push(flood);
      const show = ({ sum, program }) =>
        `program ${mb(program.pss).toFixed(0)} MB PSS, ${mb(program.uss).toFixed(0)} MB USS, ${mb(program.rss).toFixed(0)} MB RSS; ` +
        `with its web processes ${mb(sum).toFixed(0)} MB PSS`;
      console.log(`round ${round + 1}, ${FLOOD_MIB} MiB terminal flood (${flood.seconds.toFixed(1)} s):`);
      console.log(`  before, idle:              ${show(flood.before)} (${flood.before.detail})`);
      console.log(`  as the command ends:       ${show(flood.ended)} (${flood.ended.detail})`);
      console.log(`  after it, 60 s idle:       ${show(flood.after)} (${flood.after.detail})`);
      if (round === 0) console.log(`  largest pieces in MB PSS after it:\n${flood.after.parts}`);
    }
  }
  console.log(`memory of the program and its web processes in MB, ${rounds} rounds (target: idle PSS at most 300 MB with a project and the editor open):`);
  for (const [label, values] of floodOnly ? [] : figures)
    console.log(`  ${label.padEnd(28)} PSS ${spread(values.pss, 0)}; USS ${spread(values.uss, 0)}`);
  if (floods.length > 0) {
    const growth = (pick) => spread(floods.map((flood) => mb(pick(flood.after) - pick(flood.before))), 0);
    console.log(`  after a ${FLOOD_MIB} MiB terminal flood, idle, less before it (target: the program's PSS within 20 MB):`);
    console.log(`    program PSS ${growth((r) => r.program.pss)}; USS ${growth((r) => r.program.uss)}; RSS ${growth((r) => r.program.rss)}`);
    console.log(`    program and web processes PSS ${growth((r) => r.sum)}; USS ${growth((r) => r.unique)}`);
  }
  console.log(`load average at the end: ${load()}`);
} finally {
  display.stop();
  rmSync(empty, { recursive: true, force: true });
}
