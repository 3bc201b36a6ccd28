// The page's share of a large completion answer, in Node (V8; the window's engine is
// JavaScriptCore, so read the figures as an order of size): parsing a 2 MB answer of the
// shape the Dart server sends with suggestions from libraries not yet imported, and
// turning it into the editor's items, against one frame (16.7 ms). Also the cost per key
// of an incremental change in a 5,000-line file: the change message the page builds and
// its text, against copying the whole text once (what a full-text sync would cost).
// Usage: node bench/language_page_completion.mjs [ROUNDS]
import { performance } from 'node:perf_hooks';
import { toCompletionList, toContentChange } from '../frontend/src/language/convert.js';

// Node drains a message port's queue in one go, new messages included, so the page's way
// of yielding (a message to itself, one task each in a web view) would never let the
// timer below run here; the parse yields through timers instead.
delete globalThis.MessageChannel;
const { parseMessage } = await import('../frontend/src/language/slicedParse.js');

const rounds = Number(process.argv[2] ?? 20);
const kinds = { Text: 18, Method: 0, Function: 1, Constructor: 2, Class: 5, Property: 9, Variable: 4 };

function answerOfSize(bytes) {
  const items = [];
  let size = 0;
  for (let index = 0; size < bytes; index++) {
    const item = {
      label: `Widget${index}`,
      kind: 7,
      detail: `package:pkg${index % 97}/src/widgets_${index % 13}.dart`,
      sortText: String(999997 - (index % 1000)).padStart(6, '0'),
      filterText: `Widget${index}`,
      insertTextFormat: 2,
      textEdit: {
        insert: { start: { line: 40, character: 8 }, end: { line: 40, character: 11 } },
        replace: { start: { line: 40, character: 8 }, end: { line: 40, character: 15 } },
        newText: `Widget${index}(\${1:child})`,
      },
      data: { file: '/p/app/lib/main.dart', offset: 1234, libId: index, displayUri: `package:pkg${index % 97}/pkg.dart`, rOffset: 1230, iLength: 3, rLength: 7 },
    };
    size += JSON.stringify(item).length + 1;
    items.push(item);
  }
  return JSON.stringify({ jsonrpc: '2.0', id: 12, result: { isIncomplete: true, items } });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

const text = answerOfSize(2 * 1024 * 1024);
const word = { startLineNumber: 41, startColumn: 9, endLineNumber: 41, endColumn: 12 };
const parse = [];
const convert = [];
let count = 0;
for (let round = 0; round < rounds; round++) {
  const t0 = performance.now();
  const message = JSON.parse(text);
  const t1 = performance.now();
  const list = toCompletionList(message.result, kinds, word);
  const t2 = performance.now();
  count = list.suggestions.length;
  parse.push(t1 - t0);
  convert.push(t2 - t1);
}
console.log(`completion answer: ${(text.length / 1024 / 1024).toFixed(2)} MB, ${count} items, ${rounds} rounds`);
console.log(`  parse    median ${median(parse).toFixed(2)} ms  p95 ${p95(parse).toFixed(2)} ms`);
console.log(`  convert  median ${median(convert).toFixed(2)} ms  p95 ${p95(convert).toFixed(2)} ms`);
const total = parse.map((value, index) => value + convert[index]);
console.log(`  together median ${median(total).toFixed(2)} ms  p95 ${p95(total).toFixed(2)} ms  (one frame: 16.7 ms)`);

// The page's own parse: the answer cut into slices, with the longest stretch between two
// turns of a timer that runs beside it (what the page would wait for its next frame).
const sliced = [];
const stalls = [];
for (let round = 0; round < Math.min(rounds, 10); round++) {
  let last = performance.now();
  let longest = 0;
  let done = false;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (!done) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const t0 = performance.now();
  const message = await parseMessage(text);
  const list = toCompletionList(message.result, kinds, word);
  sliced.push(performance.now() - t0);
  done = true;
  await new Promise((resolve) => setTimeout(resolve, 5));
  stalls.push(longest);
  if (list.suggestions.length !== count) throw new Error('the sliced parse lost items');
}
console.log(`  sliced parse and convert: median ${median(sliced).toFixed(2)} ms in all; longest stretch without a turn: median ${median(stalls).toFixed(2)} ms, worst ${Math.max(...stalls).toFixed(2)} ms`);

// Typing: one key in a 5,000-line file.
const lines = Array.from({ length: 5000 }, (_, index) => `    final value${index} = compute(${index}); // line ${index}`);
const source = lines.join('\n');
const change = { range: { startLineNumber: 2500, startColumn: 10, endLineNumber: 2500, endColumn: 10 }, rangeLength: 0, text: 'x' };
const keys = 2000;
let t0 = performance.now();
for (let key = 0; key < keys; key++) {
  JSON.stringify({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri: 'file:///p/app/lib/big.dart', version: key }, contentChanges: [toContentChange(change)] } });
}
const incremental = (performance.now() - t0) / keys;
t0 = performance.now();
for (let key = 0; key < keys / 20; key++) {
  JSON.stringify({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri: 'file:///p/app/lib/big.dart', version: key }, contentChanges: [{ text: source }] } });
}
const full = (performance.now() - t0) / (keys / 20);
console.log(`typing in ${lines.length} lines (${(source.length / 1024).toFixed(0)} KiB): incremental change ${(incremental * 1000).toFixed(1)} us a key; a full-text change would be ${(full * 1000).toFixed(1)} us`);
process.exit(0);
