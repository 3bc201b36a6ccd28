// The editor with language servers behind it, in the real window (the test build under
// Xvfb), in one run. Prints figures; never part of the test run.
//
// 1. Completion: Ctrl+Space at the end of a C file served by clangd, from the Space key's
//    dispatch in the page to the end of the frame that draws the suggestion rows, against
//    the time clangd takes to answer the same request (same text, same position, same
//    completion capabilities) from a direct client here, which frames the protocol
//    itself and talks to its own clangd with the same arguments. Rounds alternate between
//    the two, so both see the same load.
// 2. A 2 MB completion list (the shape the Dart server sends with suggestions from
//    libraries not yet imported) from the stand-in server behind a .dart file: the longest
//    stretch the page's main thread went without a frame (animation-frame gaps) and
//    without a turn of its task queue, while the list arrives and is drawn, against the
//    same monitor over an idle stretch as long.
// 3. Diagnostics: the stand-in sends publishDiagnostics (stamped with its clock) when the
//    document changes; the page's arrival (the host's delivery function, wrapped by this
//    script) and the frame that draws the squiggle are stamped with the page's clock.
// 4. Key to character in a 5,000-line C file with clangd attached against the same text
//    with no server: saved as .cpp (the same grammar colours it; the settings give clangd
//    .c and .h files only), and as .txt (plain text), rounds in turn in the same window:
//    the method of bench/typing (from the key's dispatch to the end of the frame that
//    draws it). The ratio that counts is against .cpp, which differs from .c only in the
//    server; .txt also leaves out the colouring.
// 5. Memory: PSS of the program and its web processes with the project, the C file open
//    and clangd attached (read before the rest, 5 s after clangd's first diagnostics), and
//    clangd's own PSS apart; again at the end, after everything above.
//
// How a frame's end is found (as in bench/typing): a frame is open from the probe's
// animation-frame callback until the resize observation that the rendering update
// delivers after layout; something that shows while a frame is open is painted by that
// frame, otherwise by the next; a message posted from that frame's callback runs once its
// update, paint included, is over.
// Usage: node bench/language.mjs [ROUNDS]   (completion and diagnostics rounds, default 20)
//
// Measured on the shared 2-core machine (Xvfb, WebKitGTK, clangd 14), 12 rounds, the
// page's clock in whole milliseconds, before (A) and after (B) long strings went to the
// page in pieces, the editor got at most 300 completion items and marker changes reached
// the squiggles in the same task; runs A B A B, load average 4.7, 1.9, 2.3, 5.2 at their
// starts:
//   1. completion, key to rows drawn: A median 31 and 41 / p95 43 and 60 ms, B 27 and 36
//      / 33 and 42 ms; clangd to the direct client median 6.4-11 ms; added: A +23.5 and
//      +30.0 ms, B +20.6 and +26.9 ms at the median (target +3), missed. Request sent
//      1 ms after the key, answer delivered 10-18 ms after it, rows drawn 17-24 ms after
//      that, always by the first frame after the answer: the relay has no timer on its
//      way, and the rest is waiting for that frame and drawing the list in it.
//   2. 2 MB list (4,316 items): longest frame gap A median 50 and 53 ms, B 26 and 34
//      (idle 17-25); longest gap between tasks A 49 and 49 ms, B 15 and 29 (idle 2-22).
//      A's stretch of 34-49 ms that ended as the batch reached the page (the engine
//      reading a 2.7 MB literal and parsing it again) is gone in B; at load 1.9 no task
//      went over 25 ms in any round, and the longest frame gaps (26-30 ms) sit beside
//      the idle floor's 27: at the target's edge here, not shown met.
//   3. diagnostics, arrival in the page to squiggle drawn: A median 19 / p95 25 and
//      19 / 36 ms, B 20 / 23 and 20 / 22 ms; drawn by the first frame after the arrival
//      in 12 and 11 of 12 rounds (A), 11 and 11 (B); in more runs under load 6-11, A in
//      9, 8, 10 and 10 of 12, B in 11 of 12 in each of seven.
//   4. key to character in 5,000 lines, big.c (clangd) against big.cpp (no server):
//      ratio of the medians A 1.50 and 1.04, B 1.15 and 1.65 (target 1.2): the figure
//      moves with the machine's load more than with the server. (Against plain text, as
//      this bench first measured, the colouring adds to the ratio as well.)
//   5. memory with main.c open and clangd attached: A 313 and 281 MB PSS, B 308 and 273
//      (target 300), clangd 91 MB apart; at the end of the run, after the large lists and
//      the big files: A 445 and 431 MB, B 367 and 348 (web process A 354-357, B 285-296).

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { pathToFileURL } from 'node:url';

import { lspStandIn, startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { framedPipe } from './framed_pipe.mjs';
import { launchWorkbench, mb, memoryOf, workbenchProcesses } from './processes.mjs';

const rounds = Number(process.argv[2] ?? 20);
const listRounds = Math.max(3, Math.round(rounds / 4));
const typingRounds = Math.max(2, Math.round(rounds / 5));
const CLANGD = ['clangd', '--log=error'];
const SETTINGS = JSON.stringify({ languageServers: { c: { command: CLANGD, fileExtensions: ['.c', '.h'] } } });
// Typed in each typing round, one key at a time (as bench/typing types).
const KEYS = 'value and more typing ';
const SETTLE_MS = 120;
const KEY_CONTROL = '\uE009';
const KEY_END = '\uE010';
const KEY_ENTER = '\uE007';
const KEY_ESCAPE = '\uE00C';
const KEY_SPACE = '\uE00D';
const KEY_BACKSPACE = '\uE003';
const FRAME_MS = 1000 / 60;

// ---- The project -------------------------------------------------------------------

const HEADER = '#pragma once\n\nint add_numbers(int first, int second);\nint subtract_numbers(int first, int second);\n';
// Ends without a newline in the middle of a name: Ctrl+End puts the cursor where the
// completion is asked for.
const MAIN_C = [
  '#include <stdio.h>',
  '#include <stdlib.h>',
  '#include <string.h>',
  '#include "numbers.h"',
  '',
  'static int scale(int value) { return value * 2; }',
  '',
  'int main(int argc, char **argv) {',
  '  int total = add_numbers(argc, 2);',
  '  total += scale(total) + (int)strlen(argv[0]);',
  '  printf("%d\\n", total);',
  '  total += s',
].join('\n');
const COMPLETION_AT = { line: 11, character: 12 };

function bigC() {
  const lines = ['#include "numbers.h"', ''];
  for (let index = 0; lines.length < 4994; index += 1) {
    lines.push(`static int value_${index}(int x) {`, `  int y = x * 3 + ${index};`, `  return add_numbers(y, ${index % 7});`, '}', '');
  }
  lines.push('int main(void) {', '  int sum = 0;', '  sum += value_0(1);', '  return sum;', '}');
  while (lines.length < 5000) lines.push('');
  return `${lines.slice(0, 5000).join('\n')}\n`;
}

// The Dart file for the large list and the diagnostics: the cursor goes after "Wid".
const LIST_DART = "import 'package:flutter/material.dart';\n\nWidget build() {\n  return Wid";
const LIST_AT = { line: 3, character: 12 };

// A completion answer of about `bytes` bytes, in the shape the Dart server sends.
function largeList(bytes) {
  const items = [];
  let size = 0;
  const range = { start: { line: LIST_AT.line, character: 9 }, end: { line: LIST_AT.line, character: LIST_AT.character } };
  for (let index = 0; size < bytes; index += 1) {
    const item = {
      label: `Widget${index}`,
      kind: 7,
      detail: `package:pkg${index % 97}/src/widgets_${index % 13}.dart`,
      sortText: String(999997 - (index % 1000)).padStart(6, '0'),
      filterText: `Widget${index}`,
      insertTextFormat: 2,
      textEdit: { insert: range, replace: range, newText: `Widget${index}(\${1:child})` },
      data: { file: '/p/app/lib/main.dart', offset: 1234, libId: index, displayUri: `package:pkg${index % 97}/pkg.dart`, rOffset: 1230, iLength: 3, rLength: 7 },
    };
    size += JSON.stringify(item).length + 1;
    items.push(item);
  }
  return { isIncomplete: true, items };
}

// What the stand-in behind .dart files does: one diagnostic when a file opens (so the
// bench sees the server attached), the large list for every completion, and on every
// change an empty list of diagnostics, then, 300 ms later, one diagnostic stamped with
// the stand-in's clock.
const diagnostic = (message) => ({
  range: { start: { line: 0, character: 0 }, end: { line: 0, character: 6 } },
  severity: 1,
  source: 'bench',
  message,
});
const publish = (diagnostics) => ({ send: { jsonrpc: '2.0', method: 'textDocument/publishDiagnostics', params: { uri: '$uri', diagnostics } } });
function standInScript(list) {
  return {
    on: {
      'textDocument/didOpen': [publish([diagnostic('opened')])],
      'textDocument/completion': [{ reply: list }],
      'textDocument/didChange': [publish([]), { sleep: 0.3 }, publish([diagnostic('bench diagnostic sent at $now')])],
    },
  };
}

function makeProject(folder) {
  mkdirSync(join(folder, 'lib'), { recursive: true });
  writeFileSync(join(folder, 'compile_flags.txt'), '-std=c11\n');
  writeFileSync(join(folder, 'numbers.h'), HEADER);
  writeFileSync(join(folder, 'main.c'), MAIN_C);
  const big = bigC();
  writeFileSync(join(folder, 'big.c'), big);
  writeFileSync(join(folder, 'big.cpp'), big);
  writeFileSync(join(folder, 'big.txt'), big);
  writeFileSync(join(folder, 'pubspec.yaml'), 'name: bench_app\nenvironment:\n  sdk: ">=3.0.0 <4.0.0"\n');
  writeFileSync(join(folder, 'lib', 'list.dart'), LIST_DART);
}

// ---- Figures -----------------------------------------------------------------------

function quantile(values, q) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}
const median = (values) => quantile(values, 0.5);
const p95 = (values) => quantile(values, 0.95);
const f1 = (value) => value.toFixed(1);
const figure = (values) => `median ${f1(median(values))} / p95 ${f1(p95(values))} / max ${f1(Math.max(...values))} ms`;
const load = () => loadavg().map((value) => value.toFixed(2)).join(' ');

// ---- A direct client of clangd -----------------------------------------------------

// The protocol over clangd's pipes, framed here: each answer timed from the write of its
// request to its body parsed.
class DirectClient {
  constructor(command, cwd) {
    this.process = spawn(command[0], command.slice(1), { cwd, stdio: ['pipe', 'pipe', 'ignore'] });
    this.nextId = 1;
    this.pending = new Map();
    this.diagnostics = new Map(); // uri -> the last list
    this.write = framedPipe(this.process, (message) => this.received(message));
  }

  received(message) {
    const at = performance.now();
    if (message.id !== undefined && message.method === undefined) {
      const waiting = this.pending.get(message.id);
      this.pending.delete(message.id);
      waiting?.({ message, at });
    } else if (message.method === 'textDocument/publishDiagnostics') {
      this.diagnostics.set(message.params.uri, message.params.diagnostics);
    } else if (message.id !== undefined) {
      this.write({ jsonrpc: '2.0', id: message.id, result: null });
    }
  }

  // The answer and the milliseconds from the write to it.
  request(method, params) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${method}: no answer from the direct clangd`)), 60000);
      this.pending.set(id, ({ message, at }) => {
        clearTimeout(timer);
        resolve({ result: message.result, ms: at - started });
      });
      const started = performance.now();
      this.write({ jsonrpc: '2.0', id, method, params });
    });
  }

  notify(method, params) {
    this.write({ jsonrpc: '2.0', method, params });
  }

  async close() {
    try {
      await Promise.race([this.request('shutdown', null), sleep(2000)]);
      this.notify('exit', null);
    } catch {
      // It is going anyway.
    }
    await Promise.race([new Promise((done) => this.process.once('exit', done)), sleep(3000)]);
    if (this.process.exitCode === null) this.process.kill('SIGKILL');
  }
}

// The completion capabilities the page's client announces (frontend/src/language/
// client.js): they decide the shape of clangd's answer (snippets, insert and replace
// ranges, label details, the list's defaults).
const COMPLETION_CAPABILITIES = {
  completionItem: {
    snippetSupport: true,
    documentationFormat: ['markdown', 'plaintext'],
    resolveSupport: { properties: ['documentation', 'detail', 'additionalTextEdits'] },
    insertReplaceSupport: true,
    deprecatedSupport: true,
    tagSupport: { valueSet: [1] },
    labelDetailsSupport: true,
    commitCharactersSupport: true,
    preselectSupport: true,
  },
  completionItemKind: { valueSet: Array.from({ length: 25 }, (_, index) => index + 1) },
  completionList: { itemDefaults: ['editRange', 'insertTextFormat', 'commitCharacters'] },
  contextSupport: true,
};

async function startDirectClient(project) {
  const client = new DirectClient(CLANGD, project);
  const rootUri = pathToFileURL(project).href;
  await client.request('initialize', {
    processId: process.pid,
    rootUri,
    rootPath: project,
    workspaceFolders: [{ uri: rootUri, name: 'project' }],
    capabilities: {
      general: { positionEncodings: ['utf-16'] },
      textDocument: { synchronization: { didSave: true }, completion: COMPLETION_CAPABILITIES, publishDiagnostics: { versionSupport: true } },
      window: { workDoneProgress: true },
    },
  });
  client.notify('initialized', {});
  const uri = pathToFileURL(join(project, 'main.c')).href;
  client.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'c', version: 1, text: MAIN_C } });
  await waitFor(() => client.diagnostics.has(uri), { timeout: 60000, what: 'the direct clangd\'s diagnostics' });
  const complete = () => client.request('textDocument/completion', {
    textDocument: { uri },
    position: COMPLETION_AT,
    context: { triggerKind: 1 },
  });
  return { client, complete };
}

// ---- In the page -------------------------------------------------------------------

const PROBE = `
if (!window.__languageBench) {
  const marker = document.createElement('div');
  marker.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';
  document.body.appendChild(marker);
  const epoch = (now) => performance.timeOrigin + now;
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
    if (!state || state.shown !== null || (state.key !== null && state.start === null) || !state.check()) return;
    state.shown = performance.now();
    state.target = open ? frame : frame + 1;
  };
  window.addEventListener('keydown', (event) => {
    if (!state || state.key === null || state.start !== null) return;
    if (state.key !== '' && event.key !== state.key) return;
    state.start = performance.now();
  }, true);
  const observer = new MutationObserver(seen);
  const text = (node) => node.textContent.replace(/\\u00a0/g, ' ');
  const editor = () => document.querySelector('.monaco-editor');
  const checks = {
    // The suggestion list as the editor draws it: its rows in the widget, which the editor
    // has made visible (its content widgets stay hidden until the editor's own frame has
    // placed them), and not the "Loading..." message.
    suggest: () => {
      const widget = editor()?.querySelector('.suggest-widget');
      if (!widget || widget.style.visibility === 'hidden' || widget.style.display === 'none' || widget.classList.contains('message')) return false;
      return widget.querySelector('.monaco-list-row') !== null;
    },
    line: (expected) => [...(editor()?.querySelectorAll('.view-lines .view-line') ?? [])].some((line) => text(line) === expected),
    squiggle: () => state.arrived !== null && editor()?.querySelector('.squiggly-error') !== null,
  };

  // The host hands every batch to this function by name: wrapped, it stamps the arrival
  // of a diagnostic the stand-in stamped, and the time the page's receiver held the
  // thread for each batch.
  const deliver = window.__ketrilDeliver;
  window.__ketrilDeliver = (batch, paced) => {
    const at = performance.now();
    let stamp = null;
    for (const item of Array.isArray(batch) ? batch : []) {
      const body = item && item.k === 'e' && item.n === 'language_server_message' ? item.d?.[1] : null;
      if (typeof body !== 'string' || body.length > 100000) continue;
      const found = /sent at ([0-9.]+)/.exec(body);
      if (found) stamp = Number(found[1]);
    }
    const squiggleBefore = editor()?.querySelector('.squiggly-error') !== null;
    const answer = (Array.isArray(batch) ? batch : []).some((item) => item && item.k === 'e' && item.n === 'language_server_message' &&
      typeof item.d?.[1] === 'string' && item.d[1].slice(0, 200).includes('"result"'));
    const handled = deliver(batch, paced);
    const spent = performance.now() - at;
    if (state) {
      const server = (Array.isArray(batch) ? batch : []).some((item) => item && item.n === 'language_server_message');
      // The size from the server messages' own lengths: a JSON.stringify of the batch
      // would hold the thread here for as long as the page's own work on a large one.
      const size = (Array.isArray(batch) ? batch : []).reduce((sum, item) => sum + (typeof item?.d?.[1] === 'string' ? item.d[1].length : 0), 0);
      state.batches.push({ at, spent, size, answer, server, nextFrame: frame + 1 });
      if (stamp !== null && state.arrived === null) {
        state.arrived = at;
        state.arrivedFrame = frame + 1;
        state.stamp = stamp;
        state.squiggleBefore = squiggleBefore;
      }
    }
    return handled;
  };

  // When the page's calls leave for the host (a completion request among them), if the
  // engine lets the channel's method be wrapped.
  let sentHook = false;
  try {
    const prototype = Object.getPrototypeOf(window.webkit.messageHandlers.ketril);
    const post = prototype.postMessage;
    const wrapped = function (text) {
      if (state && state.sent === null && String(text).includes('textDocument/completion')) state.sent = performance.now();
      return post.call(this, text);
    };
    prototype.postMessage = wrapped;
    sentHook = window.webkit.messageHandlers.ketril.postMessage === wrapped;
  } catch {
    sentHook = false;
  }

  // The longest stretches without a frame and without a turn of the task queue, while
  // a monitor runs: animation-frame times, and a message to itself in a loop.
  const monitor = { on: false, frames: [], tasks: 0, last: 0, longestTask: 0, longtasks: [], longGaps: [] };
  const ping = new MessageChannel();
  ping.port1.onmessage = () => {
    if (!monitor.on) return;
    const now = performance.now();
    if (now - monitor.last > 25) monitor.longGaps.push({ from: monitor.last, to: now });
    monitor.longestTask = Math.max(monitor.longestTask, now - monitor.last);
    monitor.last = now;
    monitor.tasks += 1;
    ping.port2.postMessage(0);
  };
  const frameMonitor = (now) => {
    if (!monitor.on) return;
    monitor.frames.push(performance.now());
    requestAnimationFrame(frameMonitor);
  };
  const longtasks = typeof PerformanceObserver === 'function' && (PerformanceObserver.supportedEntryTypes ?? []).includes('longtask');
  if (longtasks) {
    new PerformanceObserver((list) => {
      if (monitor.on) for (const entry of list.getEntries()) monitor.longtasks.push(entry.duration);
    }).observe({ entryTypes: ['longtask'] });
  }

  window.__languageBench = {
    longtasks,
    sentHook,
    // kind: 'suggest' (started by the key named by \`key\`), 'line' (the line \`expected\`
    // drawn, started by any key), 'squiggle' (no key: the arrival and the stamp count).
    arm(kind, expected, key) {
      observer.disconnect();
      observer.observe(document.body, kind === 'suggest'
        ? { childList: true, subtree: true, attributes: true, attributeFilter: ['style', 'class'] }
        : { childList: true, subtree: true, characterData: true });
      let settle = () => {};
      const done = new Promise((resolve) => { settle = resolve; });
      state = { check: () => checks[kind](expected), key: key ?? null, start: null, shown: null, target: null, end: null,
        arrived: null, arrivedFrame: null, stamp: null, squiggleBefore: null, batches: [], sent: null, settle, done };
      running = true;
      requestAnimationFrame(tick);
    },
    monitorStart() {
      Object.assign(monitor, { on: true, frames: [performance.now()], tasks: 0, last: performance.now(), longestTask: 0, longtasks: [], longGaps: [] });
      requestAnimationFrame(frameMonitor);
      ping.port2.postMessage(0);
    },
    monitorStop() {
      monitor.on = false;
      const gaps = monitor.frames.slice(1).map((at, index) => at - monitor.frames[index]);
      return { gaps, longestTask: monitor.longestTask, tasks: monitor.tasks, longtasks: monitor.longtasks, longGaps: monitor.longGaps, frames: monitor.frames };
    },
    async result(timeout) {
      const current = state;
      await Promise.race([current.done, new Promise((resolve) => setTimeout(resolve, timeout ?? 15000))]);
      running = false;
      observer.disconnect();
      if (current.end === null) {
        return { error: current.key !== null && current.start === null ? 'the key never arrived' : 'nothing was drawn' };
      }
      const base = current.start ?? current.arrived;
      const since = (at) => (at === null || at === undefined ? null : at - base);
      const answer = current.batches.find((batch) => batch.answer);
      return {
        start: current.start,
        sent: since(current.sent),
        answered: since(answer?.at),
        // Frames between the answer's (or the diagnostic's) arrival and the frame that
        // drew its result: 0 when the first frame after it did.
        answerFramesLate: answer ? current.target - answer.nextFrame : null,
        arrivalFramesLate: current.arrived === null ? null : current.target - current.arrivedFrame,
        serverMessages: current.batches.filter((batch) => batch.server && batch.at < current.end).length,
        answerHeld: answer?.spent ?? null,
        shownAt: current.shown,
        endAt: current.end,
        drawn: current.end - base,
        shown: current.shown - base,
        arrivedEpoch: current.arrived === null ? null : epoch(current.arrived),
        shownEpoch: epoch(current.shown),
        drawnEpoch: epoch(current.end),
        arrivedToDrawn: current.arrived === null ? null : current.end - current.arrived,
        stamp: current.stamp,
        squiggleBefore: current.squiggleBefore,
        batches: current.batches,
      };
    },
  };
}
return true;`;

async function executeAsync(workbench, script, ...args) {
  return workbench.request('POST', workbench.sessionPath('/execute/async'), { script, args });
}

const result = (workbench, timeout) =>
  executeAsync(workbench, 'const done = arguments[arguments.length - 1]; window.__languageBench.result(arguments[0]).then(done);', timeout);

const treeEntry = (workbench, label) => workbench.waitForElement(`//span[@class='tree-name'][normalize-space()='${label}']`);
const activeTab = (workbench) => workbench.execute('const e = document.querySelector(".tab.active .tab-name"); return e ? e.textContent : null;');

// Shows the file's tab (opening it from the tree the first time) with the cursor at the
// end of its text.
async function showFile(workbench, name, folder = null) {
  const tab = await workbench.execute(
    'return [...document.querySelectorAll(".tab")].find((t) => t.querySelector(".tab-name")?.textContent === arguments[0]) ? true : false;', name);
  if (tab) {
    await workbench.click(await workbench.findByXPath(`//*[contains(@class,'tab')]/span[@class='tab-name'][normalize-space()='${name}']`));
  } else {
    if (folder) {
      const shown = await workbench.execute(
        'return [...document.querySelectorAll(".tree-name")].some((e) => e.textContent.trim() === arguments[0]);', name);
      if (!shown) await workbench.click(await treeEntry(workbench, folder));
    }
    await workbench.click(await treeEntry(workbench, name));
  }
  await waitFor(async () => (await activeTab(workbench)) === name, { what: `${name} in the active tab` });
  await workbench.click(await workbench.find('.monaco-editor .view-lines'));
  await workbench.keys(KEY_CONTROL, KEY_END);
  await waitFor(async () => workbench.execute('return !!document.activeElement?.closest(".monaco-editor");'), { what: 'the editor focused' });
}

const squigglePresent = (workbench) => workbench.execute('return !!document.querySelector(".monaco-editor .squiggly-error");');
const suggestOpen = (workbench) => workbench.execute(
  'const w = document.querySelector(".monaco-editor .suggest-widget"); return !!w && w.style.visibility !== "hidden" && !!w.querySelector(".monaco-list-row");');

async function closeSuggestions(workbench) {
  await workbench.keys(KEY_ESCAPE);
  await waitFor(async () => !(await suggestOpen(workbench)), { what: 'the suggestions closed' });
}

// ---- Memory ------------------------------------------------------------------------

const SERVER_NAMES = ['clangd', 'python3'];
function memoryReading(workbench) {
  let window = 0;
  const servers = new Map();
  const parts = new Map();
  for (const { pid, name } of workbenchProcesses(workbench.driver.pid)) {
    const { pss } = memoryOf(pid);
    const server = SERVER_NAMES.find((prefix) => name.startsWith(prefix));
    if (server) {
      servers.set(server, (servers.get(server) ?? 0) + pss);
    } else {
      window += pss;
      parts.set(name, (parts.get(name) ?? 0) + pss);
    }
  }
  const list = (map) => [...map].map(([name, bytes]) => `${name} ${mb(bytes).toFixed(0)}`).join(', ');
  return { window, text: `${mb(window).toFixed(0)} MB PSS (${list(parts)}); language servers apart: ${list(servers) || 'none'} MB PSS` };
}

// ---- The run -----------------------------------------------------------------------

console.log(`load average at the start: ${load()}`);
const work = mkdtempSync(join(tmpdir(), 'ketril-language-bench-'));
const scriptFile = join(work, 'stand-in.json');
const list = largeList(2 * 1024 * 1024);
writeFileSync(scriptFile, JSON.stringify(standInScript(list)));
const listBytes = JSON.stringify(list).length;
const display = await startDisplay();
const closers = [];
try {
  const workbench = await launchWorkbench(display.display, {
    files: { '.config/KetrilBuilder/settings.json': SETTINGS },
    env: { LSP_STAND_IN_SCRIPT: scriptFile, ...(process.env.KETRIL_PAGE_DIR ? { KETRIL_PAGE_DIR: process.env.KETRIL_PAGE_DIR } : {}) },
  });
  closers.push(() => workbench.close());
  const project = join(workbench.home, 'language bench');
  makeProject(project);
  writeFileSync(workbench.dialogScript, `${project}\n`);
  await waitFor(async () => workbench.menu('File', 'Open Folder').then(() => true, () => false), {
    timeout: 60000, interval: 500, what: 'File > Open Folder',
  });
  await workbench.execute(PROBE);
  const precision = await workbench.execute(
    'let a = performance.now(), b = a; while (b === a) b = performance.now(); return { step: b - a, drift: performance.timeOrigin + performance.now() - Date.now() };');
  // The page's clock against this process's (the stand-in's is the same as this one):
  // the reading with the shortest round trip of ten.
  let calibration = { offset: 0, within: Infinity };
  for (let attempt = 0; attempt < 10; attempt += 1) {
    const before = performance.timeOrigin + performance.now();
    const pageEpoch = await workbench.execute('return performance.timeOrigin + performance.now();');
    const after = performance.timeOrigin + performance.now();
    if ((after - before) / 2 < calibration.within) calibration = { offset: pageEpoch - (before + after) / 2, within: (after - before) / 2 };
  }
  const clockOffset = calibration.offset;
  const hooks = await workbench.execute('return { longtasks: window.__languageBench.longtasks, sent: window.__languageBench.sentHook };');
  console.log(`page clock: step ${precision.step.toFixed(3)} ms; timeOrigin + now - Date.now ${precision.drift.toFixed(2)} ms; ` +
    `against this process's clock ${clockOffset.toFixed(1)} ms (+/- ${calibration.within.toFixed(1)}); longtask entries ${
      hooks.longtasks ? 'supported' : 'not supported (gaps measured instead)'}; outgoing calls ${hooks.sent ? '' : 'not '}stamped`);

  // The C file with clangd attached: its first diagnostics draw a squiggle.
  await showFile(workbench, 'main.c');
  await waitFor(() => squigglePresent(workbench), { timeout: 60000, what: 'clangd\'s diagnostics in main.c' });
  await sleep(5000);
  const memoryFirst = memoryReading(workbench);
  console.log(`memory, project and main.c open, clangd attached (5 s after its diagnostics): ${memoryFirst.text}`);

  // 1. Completion against the direct client.
  const direct = await startDirectClient(project);
  closers.push(() => direct.client.close());
  const page = [];
  const server = [];
  const parts = { sent: [], answered: [], toShown: [], toDrawn: [], late: [] };
  let pageItems = 0;
  let directItems = 0;
  for (let round = -2; round < rounds; round += 1) {
    await workbench.execute('window.__languageBench.arm("suggest", null, " ");');
    await workbench.keys(KEY_CONTROL, KEY_SPACE);
    const measured = await result(workbench);
    if (measured.error) throw new Error(`completion: ${measured.error}`);
    pageItems = await workbench.execute('return document.querySelectorAll(".suggest-widget .monaco-list-row").length;');
    await closeSuggestions(workbench);
    await sleep(150);
    const answer = await direct.complete();
    directItems = (Array.isArray(answer.result) ? answer.result : answer.result?.items ?? []).length;
    if (round >= 0) {
      page.push(measured.drawn);
      server.push(answer.ms);
      if (measured.sent !== null) parts.sent.push(measured.sent);
      if (measured.answered !== null) {
        parts.answered.push(measured.answered);
        parts.toShown.push(measured.shown - measured.answered);
        parts.toDrawn.push(measured.drawn - measured.answered);
        parts.late.push(measured.answerFramesLate);
      }
    }
    await sleep(150);
  }
  console.log(`1. completion, Ctrl+Space in main.c (clangd), ${rounds} rounds (after 2 unmeasured):`);
  console.log(`   page, key to rows drawn:       ${figure(page)} (${pageItems} rows drawn of the list)`);
  console.log(`   clangd to a direct client:     ${figure(server)} (${directItems} items)`);
  console.log(`   added by the workbench:        median +${f1(median(page) - median(server))} ms (target +3), ` +
    `p95 +${f1(p95(page) - p95(server))} ms (target +10)`);
  console.log(`   in the page: key to request sent ${parts.sent.length ? figure(parts.sent) : 'not stamped'}`);
  if (parts.answered.length) {
    console.log(`   key to answer delivered ${figure(parts.answered)}`);
    console.log(`   answer delivered to rows in the document ${figure(parts.toShown)}; to rows drawn ${figure(parts.toDrawn)}`);
    console.log(`   frames after the answer's arrival before the one that drew the rows (0: the first): ${parts.late.join(' ')}`);
  }
  console.log(`   each round, page / direct: ${page.map((value, index) => `${f1(value)}/${f1(server[index])}`).join(' ')}`);

  // 2. The 2 MB list.
  await showFile(workbench, 'list.dart', 'lib');
  await waitFor(() => squigglePresent(workbench), { timeout: 60000, what: 'the stand-in\'s diagnostic in list.dart' });
  const listFigures = { drawn: [], frame: [], task: [], over: [], idleFrame: [], idleTask: [], receiver: [], longtasks: [] };
  for (let round = -1; round < listRounds; round += 1) {
    // The same monitor over an idle stretch first: the floor of the display's frames.
    await workbench.execute('window.__languageBench.monitorStart();');
    await sleep(1000);
    const idle = await workbench.execute('return window.__languageBench.monitorStop();');
    await workbench.execute('window.__languageBench.monitorStart(); window.__languageBench.arm("suggest", null, " ");');
    await workbench.keys(KEY_CONTROL, KEY_SPACE);
    const measured = await result(workbench, 30000);
    await sleep(300);
    const busy = await workbench.execute('return window.__languageBench.monitorStop();');
    if (measured.error) throw new Error(`large list: ${measured.error}`);
    await closeSuggestions(workbench);
    await sleep(300);
    if (round < 0) continue;
    const largest = measured.batches.reduce((best, batch) => (batch.size > best.size ? batch : best), { size: 0, spent: 0 });
    listFigures.drawn.push(measured.drawn);
    listFigures.frame.push(Math.max(...busy.gaps));
    listFigures.task.push(busy.longestTask);
    listFigures.over.push(busy.gaps.filter((gap) => gap > FRAME_MS * 1.5).length);
    listFigures.idleFrame.push(Math.max(...idle.gaps));
    listFigures.idleTask.push(idle.longestTask);
    listFigures.receiver.push(largest.spent);
    listFigures.longtasks.push(...busy.longtasks);
    const after = (at) => f1(at - measured.start);
    const gaps = busy.longGaps.filter((gap) => gap.to > measured.start).map((gap) => `${after(gap.from)}-${after(gap.to)}`).join(', ');
    console.log(`   round ${round + 1}: from the key: the answer's batch delivered at ${f1(measured.answered)} ms, ` +
      `rows in the document at ${f1(measured.shown)}, drawn at ${f1(measured.drawn)}; task gaps over 25 ms at ${gaps || 'none'}`);
    console.log(`   round ${round + 1}: drawn ${f1(measured.drawn)} ms; longest frame gap ${f1(Math.max(...busy.gaps))} ms ` +
      `(idle ${f1(Math.max(...idle.gaps))}); longest task gap ${f1(busy.longestTask)} ms (idle ${f1(idle.longestTask)}); ` +
      `gaps over 1.5 frames: ${busy.gaps.filter((gap) => gap > FRAME_MS * 1.5).map(f1).join(', ') || 'none'}; ` +
      `batch of ${(largest.size / 1048576).toFixed(2)} MB held the receiver ${f1(largest.spent)} ms`);
  }
  console.log(`2. a ${(listBytes / 1048576).toFixed(2)} MB completion list (${list.items.length} items), ${listRounds} rounds` +
    ` (target: no stretch over one frame, ${f1(FRAME_MS)} ms):`);
  console.log(`   key to list drawn:             ${figure(listFigures.drawn)}`);
  console.log(`   longest animation-frame gap:   ${figure(listFigures.frame)}; idle, the same monitor: ${figure(listFigures.idleFrame)}`);
  console.log(`   longest gap between tasks:     ${figure(listFigures.task)}; idle: ${figure(listFigures.idleTask)}`);
  console.log(`   frames over 1.5 x 16.7 ms a round: ${listFigures.over.join(', ')}; the receiver's hold on the batch: ${figure(listFigures.receiver)}`);
  if (listFigures.longtasks.length > 0) console.log(`   long tasks reported by the engine: ${listFigures.longtasks.map(f1).join(', ')} ms`);

  // 3. Diagnostics: a space typed, then taken back, each a change the stand-in answers.
  const diagnostics = { relay: [], page: [], total: [], dom: [], late: [] };
  let pollutedRounds = 0;
  for (let round = -1; round < rounds; round += 1) {
    await workbench.execute('window.__languageBench.arm("squiggle", null, null);');
    await workbench.keys(round % 2 === 0 ? KEY_BACKSPACE : KEY_SPACE);
    const measured = await result(workbench, 10000);
    if (measured.error) throw new Error(`diagnostics: ${measured.error}`);
    if (round < 0) continue;
    if (measured.squiggleBefore) pollutedRounds += 1;
    diagnostics.relay.push(measured.arrivedEpoch - clockOffset - measured.stamp);
    diagnostics.page.push(measured.arrivedToDrawn);
    diagnostics.dom.push(measured.shown);
    diagnostics.late.push(measured.arrivalFramesLate);
    diagnostics.total.push(measured.drawnEpoch - clockOffset - measured.stamp);
    await sleep(100);
  }
  console.log(`3. diagnostics, publishDiagnostics to the squiggle drawn, ${rounds} rounds (target: within one frame, ${f1(FRAME_MS)} ms):`);
  console.log(`   in the page, arrival to drawn:  ${figure(diagnostics.page)}`);
  console.log(`   of which arrival to squiggle in the document: ${figure(diagnostics.dom)}`);
  console.log(`   frames after the arrival before the one that drew the squiggle (0: the first): ${diagnostics.late.join(' ')}`);
  console.log(`   the server's send to arrival:   ${figure(diagnostics.relay)} (two clocks, see above)`);
  console.log(`   the server's send to drawn:     ${figure(diagnostics.total)}` +
    `${pollutedRounds ? `; ${pollutedRounds} rounds had the old squiggle still shown at arrival` : ''}`);

  // 4. Typing: big.c (clangd) against the same text with no server: big.cpp, which the
  // editor colours with the same grammar (the settings give clangd .c and .h files only),
  // and big.txt (plain text, no colouring either), each round in a new order.
  const names = ['big.c', 'big.cpp', 'big.txt'];
  const typing = Object.fromEntries(names.map((name) => [name, []]));
  const typingShown = Object.fromEntries(names.map((name) => [name, []]));
  const typingQuiet = [];
  const typingBusy = [];
  for (const name of names) await showFile(workbench, name);
  for (let round = 0; round < typingRounds; round += 1) {
    const line = [];
    const order = names.map((_, index) => names[(index + round) % names.length]);
    for (const name of round % 2 === 0 ? order : order.reverse()) {
      await showFile(workbench, name);
      await workbench.keys(KEY_ENTER);
      const times = [];
      let typed = '';
      for (const key of KEYS) {
        typed += key;
        await workbench.execute('window.__languageBench.arm("line", arguments[0], "");', typed);
        await workbench.keys(key);
        const measured = await result(workbench, 10000);
        if (measured.error) throw new Error(`typing in ${name}: ${measured.error} (typed ${JSON.stringify(typed)})`);
        times.push(measured.drawn);
        typingShown[name].push(measured.shown);
        if (name === 'big.c') (measured.serverMessages > 0 ? typingBusy : typingQuiet).push(measured.drawn);
        await sleep(SETTLE_MS);
      }
      await workbench.keys(KEY_ESCAPE);
      typing[name].push(...times);
      line.push(`${name} ${f1(median(times))}`);
    }
    console.log(`   typing round ${round + 1} (median of ${KEYS.length} keys): ${line.join(', ')} ms`);
  }
  const ratio = (other) => `${(median(typing['big.c']) / median(typing[other])).toFixed(2)} of the medians, ` +
    `${(p95(typing['big.c']) / p95(typing[other])).toFixed(2)} of the p95s`;
  console.log(`4. key to character in 5,000 lines, ${typingRounds} rounds of ${KEYS.length} keys each:`);
  console.log(`   big.c, clangd attached:         ${figure(typing['big.c'])}`);
  console.log(`   big.cpp, same grammar, no server: ${figure(typing['big.cpp'])}`);
  console.log(`   big.txt, plain text, no server: ${figure(typing['big.txt'])}`);
  if (typingQuiet.length) console.log(`   big.c, keys with no server message before the character was drawn (${typingQuiet.length}): ${figure(typingQuiet)}`);
  if (typingBusy.length) console.log(`   big.c, keys with one or more (${typingBusy.length}): ${figure(typingBusy)}`);
  console.log(`   key to character in the document: ${names.map((name) => `${name} ${figure(typingShown[name])}`).join('; ')}`);
  console.log(`   ratio against big.cpp (target at most 1.2): ${ratio('big.cpp')}; against big.txt: ${ratio('big.txt')}`);

  // Read after 20 s untouched: the script engine gives memory back on its own timers.
  await sleep(20000);
  const memoryLast = memoryReading(workbench);
  console.log('5. memory (target: the program and its web processes within 300 MB PSS):');
  console.log(`   project, main.c open, clangd attached: ${memoryFirst.text}`);
  console.log(`   at the end, four files open, both servers attached, 20 s idle: ${memoryLast.text}`);
  console.log(`load average at the end: ${load()}`);
} finally {
  for (const close of closers.reverse()) {
    try {
      await close();
    } catch {
      // Closing what is left; the figures are out.
    }
  }
  display.stop();
  rmSync(work, { recursive: true, force: true });
}
