// Debugging in the real window (the test build under Xvfb), in one run. Prints figures;
// never part of the test run.
//
// 1. Step: F10 on a Python program stopped in debugpy, from the key's dispatch in the page
//    to the frame after the one where the new line is highlighted and the top frame's
//    variables are in the Variables view, against the time debugpy takes for the same
//    work from a direct client here (the step, its `stopped` event, then the stack, the
//    scopes and the first page of variables, and the thread list after them: the
//    requests the page makes, in its order),
//    on the same program. Rounds alternate between the two, so both see the same load.
// 2. Hot reload on save: Ctrl+S in a .dart file while the stand-in of the Flutter tool's
//    adapter runs the app, from the key's dispatch in the page to the hotReload request
//    read by the stand-in (its clock; the page's clock is set against this process's,
//    which the stand-in shares), the save's debounce included.
//
// A stop's line and values are "in the view" once a mutation shows them after the step
// emptied the view; "drawn" is the end of the next animation frame's task after that.
// Usage: node bench/debug.mjs [ROUNDS [step|reload]]   (default 30 rounds, both parts)
//
// Measured on the shared 2-core machine (Xvfb, WebKitGTK, debugpy 1.6.6), 30 rounds, the
// page's clock in whole milliseconds, load average about 1:
//   1. step: key to the new line and variables drawn median 183 / p95 203 ms; debugpy to
//      the direct client median 154.1 / p95 166.3 ms; added +28.9 ms median, +36.7 ms p95
//      (target +10 at p95), missed. debugpy answers one request at a time (about 45 ms
//      each), so the thread list is now read after the stop's line and values (it had
//      held the stack back by a whole answer: 230 ms before); the scopes leave the page in
//      the same turn as the stack's answer. What is left is the way itself: the stopped
//      event arrives 5 ms after the direct client's, and each of the three requests that
//      follow takes 3-7 ms longer from the page's send to its answer than from the direct
//      client's; the rows are drawn 6 ms after the last answer.
//      (Under a load of 6-7, before those two changes: +14.2 / +23.4 ms, 216 ms drawn.)
//   2. hot reload: key to the request read by the adapter median 13.3 / p95 26.2 ms
//      (target under 20), missed at p95: the save's own round trip (the file written and
//      synced to disk before the reload may go) is median 11 / p95 24 ms of it; the
//      request's way from the page to the adapter is median 1.3 / p95 5.3 ms.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { framedPipe } from './framed_pipe.mjs';
import { launchWorkbench } from './processes.mjs';

const rounds = Number(process.argv[2] ?? 30);
const only = process.argv[3] ?? ''; // "step" or "reload": that part alone
const KEY = { F5: '\uE035', F10: '\uE03A', CONTROL: '\uE009', END: '\uE010' };
// The python the workbench finds on its search path (the stand-in tools, /usr/bin, /bin).
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

const PROGRAM = [
  'def main():', //                  1
  '    total = 0', //                2
  '    for i in range(1000000):', // 3
  '        total += i', //           4
  '        total -= 1', //           5
  '    return total', //             6
  '', //                             7
  'main()', //                       8
  '',
].join('\n');
const BREAKPOINT = 4;
const NEXT_LINE = { 3: 4, 4: 5, 5: 3 };

// ---- Figures -----------------------------------------------------------------------

function quantile(values, q) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}
const median = (values) => quantile(values, 0.5);
const p95 = (values) => quantile(values, 0.95);
const f1 = (value) => value.toFixed(1);
const signed = (value) => `${value >= 0 ? '+' : ''}${f1(value)}`;
const figure = (values) => `median ${f1(median(values))} / p95 ${f1(p95(values))} / max ${f1(Math.max(...values))} ms`;
const load = () => loadavg().map((value) => value.toFixed(2)).join(' ');
const uptime = () => spawnSync('uptime', { encoding: 'utf8' }).stdout.trim();

// ---- A direct client of debugpy ----------------------------------------------------

class DirectClient {
  constructor(cwd) {
    this.process = spawn(PYTHON, ['-m', 'debugpy.adapter'], { cwd, stdio: ['pipe', 'pipe', 'ignore'] });
    this.seq = 1;
    this.pending = new Map();
    this.waiters = [];
    this.write = framedPipe(this.process, (message) => this.received(message));
  }

  received(message) {
    if (message.type === 'response') {
      this.pending.get(message.request_seq)?.(message);
      this.pending.delete(message.request_seq);
    } else if (message.type === 'event') {
      const index = this.waiters.findIndex((waiter) => waiter.event === message.event);
      if (index >= 0) this.waiters.splice(index, 1)[0].resolve(message.body ?? {});
    }
  }

  event(name) {
    return new Promise((resolve) => this.waiters.push({ event: name, resolve }));
  }

  request(command, args = {}) {
    const seq = this.seq++;
    return new Promise((resolve, reject) => {
      this.pending.set(seq, (message) => (message.success ? resolve(message.body ?? {}) : reject(new Error(`${command}: ${message.message}`))));
      this.write({ seq, type: 'request', command, arguments: args });
    });
  }

  async start(program) {
    await this.request('initialize', { clientID: 'bench', adapterID: 'python', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path', supportsVariablePaging: true, supportsVariableType: true });
    const initialized = this.event('initialized');
    const launched = this.request('launch', { program, console: 'internalConsole', cwd: join(program, '..') });
    await initialized;
    await this.request('setBreakpoints', { source: { path: program }, breakpoints: [{ line: BREAKPOINT }] });
    await this.request('setExceptionBreakpoints', { filters: [] });
    const stopped = this.event('stopped');
    await this.request('configurationDone');
    await launched;
    this.thread = (await stopped).threadId;
  }

  // A step and what the page reads at the stop, timed from the step's write.
  async step() {
    const started = performance.now();
    const at = {};
    const stamp = (name) => (value) => {
      at[name] = performance.now() - started;
      return value;
    };
    const stopped = this.event('stopped').then(stamp('stopped'));
    await this.request('next', { threadId: this.thread }).then(stamp('next'));
    await stopped;
    const stack = await this.request('stackTrace', { threadId: this.thread, startFrame: 0, levels: 200 }).then(stamp('stackTrace'));
    const scopes = await this.request('scopes', { frameId: stack.stackFrames[0].id }).then(stamp('scopes'));
    await this.request('variables', { variablesReference: scopes.scopes[0].variablesReference, start: 0, count: 100 }).then(stamp('variables'));
    const ms = performance.now() - started;
    // The thread list comes after what the stop shows, as in the page.
    await this.request('threads').then(stamp('threads'));
    return { ms, line: stack.stackFrames[0].line, at };
  }

  close() {
    this.process.stdin.end();
    this.process.kill();
  }
}

// ---- The page's probe --------------------------------------------------------------

const PROBE = `
if (!window.__debugBench) {
  let state = null;
  const highlighted = () => {
    const mark = document.querySelector('.monaco-editor .debug-current-line');
    if (!mark) return null;
    const top = mark.getBoundingClientRect().top;
    const number = [...document.querySelectorAll('.monaco-editor .line-numbers')].find((one) => Math.abs(one.getBoundingClientRect().top - top) < 2);
    return number ? Number(number.textContent.trim()) : null;
  };
  const names = () => [...document.querySelectorAll('.debug-variable .debug-name')].map((one) => one.textContent);
  const check = () => {
    if (!state || state.start === null || state.seen !== null) return;
    if (names().length === 0) state.emptied = true;
    if (!state.emptied || highlighted() !== state.line || !names().includes(state.variable)) return;
    state.seen = performance.now();
    requestAnimationFrame(() => setTimeout(() => {
      state.drawn = performance.now();
      state.settle();
    }, 0));
  };
  window.addEventListener('keydown', (event) => {
    if (!state || state.start !== null || event.key !== state.key) return;
    state.start = performance.now();
  }, true);
  const observer = new MutationObserver(check);
  // The host hands every batch to this function by name: wrapped, it stamps the arrival
  // of each answer and event of the adapter while a step is measured.
  const deliver = window.__ketrilDeliver;
  window.__ketrilDeliver = (batch, paced) => {
    if (state && state.start !== null && state.seen === null) {
      const at = performance.now();
      for (const item of Array.isArray(batch) ? batch : []) {
        if (!item || item.n !== 'debug_adapter_message' || typeof item.d?.[1] !== 'string') continue;
        const body = item.d[1].slice(0, 300);
        const name = /"type":\\s*"response"/.test(body) ? /"command":\\s*"(\\w+)"/.exec(body)?.[1] : /"event":\\s*"(\\w+)"/.exec(body)?.[1];
        if (name && !(name in state.arrived)) state.arrived[name] = at;
      }
    }
    return deliver(batch, paced);
  };
  window.__debugBench = {
    highlighted,
    arm(key, line, variable) {
      let settle = () => {};
      const done = new Promise((resolve) => { settle = resolve; });
      state = { key, line, variable, start: null, seen: null, drawn: null, emptied: false, sent: {}, arrived: {}, settle, done };
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['class', 'style'] });
    },
    async result(timeout) {
      const current = state;
      await Promise.race([current.done, new Promise((resolve) => setTimeout(resolve, timeout))]);
      observer.disconnect();
      if (current.drawn === null) return { error: current.start === null ? 'the key never arrived' : 'the stop was not shown', line: highlighted() };
      const since = (stamps) => Object.fromEntries(Object.entries(stamps).map(([command, at]) => [command, at - current.start]));
      return { seen: current.seen - current.start, drawn: current.drawn - current.start, sent: since(current.sent), arrived: since(current.arrived) };
    },
    // Ctrl+S: the epoch time of the key's dispatch.
    armSave() {
      state = null;
      window.__debugBenchSave = null;
      saveArmed = true;
    },
  };
  let saveArmed = false;
  window.addEventListener('keydown', (event) => {
    if (!saveArmed || !event.ctrlKey || event.key.toLowerCase() !== 's') return;
    saveArmed = false;
    window.__debugBenchSave = { key: performance.timeOrigin + performance.now(), saveSent: null, reloadSent: null };
  }, true);
  // When the page's calls leave for the host (the save and the reload among them), if the
  // engine lets the channel's method be wrapped.
  try {
    const prototype = Object.getPrototypeOf(window.webkit.messageHandlers.ketril);
    const post = prototype.postMessage;
    prototype.postMessage = function (text) {
      if (state && state.start !== null && state.seen === null) {
        const command = /\\\\"command\\\\":\\\\"(\\w+)\\\\"/.exec(String(text))?.[1];
        if (command && !(command in state.sent)) state.sent[command] = performance.now();
      }
      const save = window.__debugBenchSave;
      if (save) {
        const at = performance.timeOrigin + performance.now();
        if (save.saveSent === null && String(text).includes('"SaveFile"')) save.saveSent = at;
        if (save.reloadSent === null && String(text).includes('hotReload')) save.reloadSent = at;
      }
      return post.call(this, text);
    };
  } catch {
    // Not stamped.
  }
}
return true;`;

const executeAsync = (workbench, script, ...args) => workbench.request('POST', workbench.sessionPath('/execute/async'), { script, args });
const result = (workbench, timeout = 15000) =>
  executeAsync(workbench, 'const done = arguments[arguments.length - 1]; window.__debugBench.result(arguments[0]).then(done);', timeout);
const treeEntry = (workbench, label) => workbench.waitForElement(`//span[@class='tree-name'][normalize-space()='${label}']`);

// The page's clock (epoch milliseconds) minus this process's: the reading with the
// shortest round trip of ten.
async function clockOffset(workbench) {
  let best = { offset: 0, within: Infinity };
  for (let attempt = 0; attempt < 10; attempt += 1) {
    const before = performance.timeOrigin + performance.now();
    const page = await workbench.execute('return performance.timeOrigin + performance.now();');
    const after = performance.timeOrigin + performance.now();
    if ((after - before) / 2 < best.within) best = { offset: page - (before + after) / 2, within: (after - before) / 2 };
  }
  return best;
}

async function openProject(workbench, project, file, folder = null) {
  writeFileSync(workbench.dialogScript, `${project}\n`);
  await waitFor(async () => workbench.menu('File', 'Open Folder').then(() => true, () => false), { timeout: 60000, interval: 500, what: 'File > Open Folder' });
  if (folder) await workbench.click(await treeEntry(workbench, folder));
  await workbench.click(await treeEntry(workbench, file));
  await workbench.waitForElement('.monaco-editor .line-numbers');
  await workbench.execute(PROBE);
}

// ---- 1. Steps ----------------------------------------------------------------------

async function stepBench(display) {
  const settings = { debugAdapters: { python: { command: ['python3', '-m', 'debugpy.adapter'], fileExtensions: ['.py'], launch: { program: '${file}', console: 'internalConsole' } } } };
  const workbench = await launchWorkbench(display, { files: { '.config/KetrilBuilder/settings.json': JSON.stringify(settings) } });
  let direct = null;
  try {
    const project = join(workbench.home, 'step bench');
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, 'main.py'), PROGRAM);
    writeFileSync(join(project, 'direct.py'), PROGRAM);
    await openProject(workbench, project, 'main.py');
    // The breakpoint: the glyph margin beside its line.
    const point = await waitFor(() => workbench.execute(`
      const margin = document.querySelector('.monaco-editor .glyph-margin');
      const number = [...document.querySelectorAll('.monaco-editor .line-numbers')].find((one) => one.textContent.trim() === '${BREAKPOINT}');
      if (!margin || !number) return null;
      const across = margin.getBoundingClientRect();
      const down = number.getBoundingClientRect();
      return { x: across.left + across.width / 2, y: down.top + down.height / 2 };`), { what: 'the breakpoint line shown' });
    await workbench.clickAt(point.x, point.y);
    await workbench.keys(KEY.F5);
    await waitFor(async () => (await workbench.execute('return window.__debugBench.highlighted();')) === BREAKPOINT, { timeout: 60000, what: 'the stop at the breakpoint' });

    direct = new DirectClient(project);
    await direct.start(join(project, 'direct.py'));

    const page = [];
    const seen = [];
    const adapter = [];
    const sent = {};
    const arrived = {};
    const directAt = {};
    for (let round = -3; round < rounds; round += 1) {
      const line = await workbench.execute('return window.__debugBench.highlighted();');
      await workbench.execute('window.__debugBench.arm(arguments[0], arguments[1], "total");', 'F10', NEXT_LINE[line]);
      await workbench.keys(KEY.F10);
      const measured = await result(workbench);
      if (measured.error) throw new Error(`step from line ${line}: ${measured.error} (highlight on ${measured.line})`);
      await sleep(100);
      const answer = await direct.step();
      if (round >= 0) {
        for (const [command, at] of Object.entries(measured.sent)) (sent[command] ??= []).push(at);
        for (const [name, at] of Object.entries(measured.arrived)) (arrived[name] ??= []).push(at);
        for (const [name, at] of Object.entries(answer.at)) (directAt[name] ??= []).push(at);
        page.push(measured.drawn);
        seen.push(measured.seen);
        adapter.push(answer.ms);
      }
      await sleep(100);
    }
    console.log(`1. step over (F10) in a Python program under debugpy, ${rounds} rounds (after 3 unmeasured):`);
    console.log(`   page, key to new line and variables shown:  ${figure(seen)}`);
    console.log(`   page, key to the frame after (drawn):       ${figure(page)}`);
    console.log(`   debugpy to a direct client, same requests:  ${figure(adapter)}`);
    for (const [what, command] of [['answer', 'next'], ['event', 'stopped'], ['', 'threads'], ['', 'stackTrace'], ['', 'scopes'], ['', 'variables']]) {
      const parts = [];
      if (sent[command]) parts.push(`sent ${figure(sent[command])}`);
      if (arrived[command]) parts.push(`${what || 'answer'} in ${figure(arrived[command])}`);
      if (directAt[command]) parts.push(`direct client ${figure(directAt[command])}`);
      if (parts.length > 0) console.log(`   ${command.padEnd(10)} key to ${parts.join('; ')}`);
    }
    console.log(`   added by the workbench (drawn): median ${signed(median(page) - median(adapter))} ms, p95 ${signed(p95(page) - p95(adapter))} ms (target at most +10 at p95)`);
  } finally {
    direct?.close();
    await workbench.close();
  }
}

// ---- 2. Hot reload on save ---------------------------------------------------------

const support = (name) => fileURLToPath(new URL(`../tests/support/${name}`, import.meta.url));
const FLUTTER = `#!/bin/sh
case "$1" in
  --version) printf 'Flutter 3.24.0 • channel stable • https://example.invalid\\nTools • Dart 3.5.0\\n'; exit 0 ;;
  debug_adapter) exec python3 '${support('flutter_adapter_stand_in.py')}' --record "$HOME/adapter.jsonl" --start-delay 0.1 ;;
  daemon) exec python3 '${support('flutter_daemon_stand_in.py')}' "$@" ;;
esac
echo "[flutter] $* @ $PWD"
`;

function reloadsRead(home) {
  const record = join(home, 'adapter.jsonl');
  if (!existsSync(record)) return [];
  return readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
    .filter((entry) => entry.message.command === 'hotReload');
}

async function reloadBench(display) {
  const workbench = await launchWorkbench(display, { files: { 'tools/flutter': FLUTTER } });
  try {
    const project = join(workbench.home, 'reload bench');
    mkdirSync(join(project, 'lib'), { recursive: true });
    writeFileSync(join(project, 'pubspec.yaml'), 'name: reload_bench\n');
    writeFileSync(join(project, 'lib', 'main.dart'), 'void main() {\n  print(1);\n}\n');
    await openProject(workbench, project, 'main.dart', 'lib');
    await workbench.keys(KEY.F5);
    await workbench.waitForElement("//button[@aria-label='Open DevTools']");
    await sleep(500);
    const clock = await clockOffset(workbench);
    await workbench.click(await workbench.find('.monaco-editor .view-lines'));
    const textarea = await workbench.find('.monaco-editor textarea');
    const latencies = [];
    const saveSent = [];
    const reloadSent = [];
    const toAdapter = [];
    const saved = [];
    for (let round = -2; round < rounds; round += 1) {
      const before = reloadsRead(workbench.home).length;
      await workbench.keys(KEY.CONTROL, KEY.END);
      await workbench.type(textarea, `// ${round}\n`);
      await workbench.execute('window.__debugBench.armSave();');
      await workbench.keys(KEY.CONTROL, 's');
      const read = await waitFor(() => reloadsRead(workbench.home)[before], { what: 'the hotReload request' });
      await waitFor(async () => /^Reloaded in/.test(await workbench.execute("return document.querySelector('.debug-reload')?.textContent ?? '';")), { what: 'the reload result' });
      const stamps = await workbench.execute('return window.__debugBenchSave;');
      if (round >= 0 && stamps !== null) {
        latencies.push(read.at - (stamps.key - clock.offset));
        if (stamps.saveSent !== null) saveSent.push(stamps.saveSent - stamps.key);
        if (stamps.reloadSent !== null) {
          reloadSent.push(stamps.reloadSent - stamps.key);
          if (stamps.saveSent !== null) saved.push(stamps.reloadSent - stamps.saveSent);
          toAdapter.push(read.at - (stamps.reloadSent - clock.offset));
        }
      }
      await sleep(150);
    }
    console.log(`2. hot reload on save (Ctrl+S in lib/main.dart, stand-in adapter), ${latencies.length} rounds (after 2 unmeasured):`);
    console.log(`   key to the hotReload request read by the adapter: ${figure(latencies)} (target under 20, debounce included)`);
    if (reloadSent.length > 0) {
      console.log(`   in the page: key to SaveFile sent ${figure(saveSent)}; key to hotReload sent ${figure(reloadSent)}`);
      console.log(`   SaveFile sent to hotReload sent (the save's round trip, its fsync included, and the debounce): ${figure(saved)}`);
      console.log(`   hotReload sent to read by the adapter (back end and pipe): ${figure(toAdapter)}`);
    }
    console.log(`   (the page's clock against this process's: ${f1(clock.offset)} ms, +/- ${f1(clock.within)})`);
  } finally {
    await workbench.close();
  }
}

// ---- The run -----------------------------------------------------------------------

console.log(`at the start: ${uptime()}`);
const display = await startDisplay();
try {
  if (only === 'reload') console.log('1. step: left out');
  else if (spawnSync(PYTHON, ["-c", "import debugpy"]).status === 0) await stepBench(display.display);
  else console.log('1. step: skipped, debugpy is not installed (Debian package python3-debugpy)');
  console.log(`   load: ${load()}`);
  if (only === 'step') console.log('2. hot reload: left out');
  else await reloadBench(display.display);
  console.log(`   load: ${load()}`);
} finally {
  display.stop();
}
console.log(`at the end: ${uptime()}`);
