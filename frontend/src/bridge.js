// The page's only connection to the back end.
//
// The host injects `window.__ketrilTransport` at document start: `send(text)` posts
// one JSON text to the back end, and `setReceiver(fn)` registers the function that
// receives batches (arrays of items) in the order the back end queued them. Events
// and call replies share that one queue, so a call's reply always arrives after the
// events its operation emitted.
//
// Outgoing call:   {"id": 7, "op": "PubGet", "args": ["/path"]}
// Incoming items:  {"k":"e","n":"terminal_log","d":["text"]}        an event
//                  {"k":"r","id":7,"ok":true[,"v":<json>]}           a resolved call
//                  {"k":"r","id":7,"ok":false,"err":"message"}       a rejected call

import { OPERATIONS } from './operations.js';

// Events of a name nobody listens to yet are kept, up to this many per name, so the
// lines the back end writes before the page subscribes are not lost.
export const HELD_EVENT_LIMIT = 100000;

const UNAVAILABLE = 'bridge unavailable: the page is not running inside the Ketril host';

// A rejection carries the back end's message text unchanged; `String(error)` gives
// that text too (a plain Error would prefix "Error: "), because the page prints it.
export class BridgeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'BridgeError';
  }

  toString() {
    return this.message;
  }
}

let transport = null;
// Call ids count on from the moment the page loaded (a thousand per millisecond), so a
// page loaded again after its process stopped never reuses an id of the page before:
// a reply to the old page that was still waiting in the back end's queue settles
// nothing of the new one.
let nextId = Date.now() * 1000;
const pending = new Map(); // call id -> { resolve, reject }
const listeners = new Map(); // event name -> array of callbacks
const held = new Map(); // event name -> array of data arrays, oldest first

function connect() {
  if (transport) return transport;
  const candidate = typeof window !== 'undefined' ? window.__ketrilTransport : undefined;
  if (!candidate || typeof candidate.send !== 'function') return null;
  transport = candidate;
  transport.setReceiver(receiveBatch);
  return transport;
}

// A batch is handed to the listeners in slices of about this many milliseconds; the
// rest waits for a later task, so that keys and clicks are handled in between.
export const SLICE_MS = 8;

// Items received but not yet handed to the listeners (from `backlogStart` on), and the
// promises of the batches waiting on them (each settles when its last item is through).
let backlog = [];
let backlogStart = 0;
let waiters = []; // { end: index in the whole stream, resolve }
let handledCount = 0; // items handed over since the start
let receivedCount = 0;
let sliceScheduled = false;

const nextTask = (() => {
  // A message to itself runs the next slice in a task of its own without the clamping
  // that nested timers get.
  if (typeof MessageChannel === 'function') {
    const channel = new MessageChannel();
    let pendingTask = null;
    channel.port1.onmessage = () => {
      const task = pendingTask;
      pendingTask = null;
      task();
    };
    return (task) => {
      pendingTask = task;
      channel.port2.postMessage(0);
    };
  }
  return (task) => setTimeout(task, 0);
})();

// Hands `items[from...]` to the listeners until they are through or the slice's time is
// up; returns the index of the first item not handed over.
function handOver(items, from) {
  const deadline = performance.now() + SLICE_MS;
  let next = from;
  while (next < items.length) {
    const item = items[next];
    next += 1;
    handledCount += 1;
    receiveItem(item);
    if (performance.now() >= deadline) break;
  }
  return next;
}

function continueLater() {
  if (sliceScheduled) return;
  sliceScheduled = true;
  nextTask(() => {
    sliceScheduled = false;
    backlogStart = handOver(backlog, backlogStart);
    if (backlogStart >= backlog.length) {
      backlog = [];
      backlogStart = 0;
    } else {
      continueLater();
    }
    while (waiters.length > 0 && waiters[0].end <= handledCount) waiters.shift().resolve();
  });
}

// Takes one batch from the host. Returns nothing when every item has been handed to the
// listeners already, or a promise that settles once the batch's last item has been (a
// long batch, or one that arrives while an earlier batch is still being handed over:
// its items wait behind the earlier ones, in order).
function receiveBatch(batch) {
  if (!Array.isArray(batch)) return undefined;
  receivedCount += batch.length;
  if (backlogStart < backlog.length) {
    for (const item of batch) backlog.push(item);
  } else {
    const next = handOver(batch, 0);
    if (next >= batch.length) return undefined;
    backlog = batch.slice(next);
    backlogStart = 0;
    continueLater();
  }
  const end = receivedCount;
  return new Promise((resolve) => waiters.push({ end, resolve }));
}

function receiveItem(item) {
  if (!item || typeof item !== 'object') return;
  if (item.k === 'e') {
    dispatchEvent(String(item.n), Array.isArray(item.d) ? item.d : []);
  } else if (item.k === 'r') {
    settle(item);
  }
}

function dispatchEvent(name, data) {
  const callbacks = listeners.get(name);
  if (!callbacks || callbacks.length === 0) {
    hold(name, data);
    return;
  }
  if (callbacks.length === 1) {
    invoke(callbacks[0], data);
    return;
  }
  // A copy, so a callback that unsubscribes does not make the loop skip its neighbour.
  for (const callback of callbacks.slice()) invoke(callback, data);
}

function invoke(callback, data) {
  try {
    callback(...data);
  } catch (error) {
    // One failing listener must not stop the rest of the batch.
    console.error('event listener failed', error);
  }
}

function hold(name, data) {
  let queue = held.get(name);
  if (!queue) {
    queue = [];
    held.set(name, queue);
  }
  queue.push(data);
  // Past the limit the oldest entries go: memory stays bounded even for a name the
  // page never subscribes to. Trimming in blocks keeps the cost per event constant.
  if (queue.length > HELD_EVENT_LIMIT + 1024) queue.splice(0, queue.length - HELD_EVENT_LIMIT);
}

function settle(item) {
  const call = pending.get(item.id);
  if (!call) return;
  pending.delete(item.id);
  if (item.ok) call.resolve(item.v);
  else call.reject(new BridgeError(item.err == null ? 'unknown error' : String(item.err)));
}

function call(op, args) {
  const channel = connect();
  if (!channel) return Promise.reject(new BridgeError(UNAVAILABLE));
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      channel.send(JSON.stringify({ id, op, args }));
    } catch (error) {
      pending.delete(id);
      reject(new BridgeError(error instanceof Error ? error.message : String(error)));
    }
  });
}

// `App.PubGet(path)` and every other operation of the list: a promise for the call's
// result. A name that is not in the list is not a property, so a misspelt call fails
// where it is made instead of travelling to the back end.
export const App = Object.freeze(
  Object.fromEntries(OPERATIONS.map((op) => [op, (...args) => call(op, args)])),
);

// Subscribes `callback` to the event `name`; returns the function that unsubscribes.
// The first subscriber of a name receives the events held for it, in order, at once.
export function EventsOn(name, callback) {
  connect();
  let callbacks = listeners.get(name);
  if (!callbacks) {
    callbacks = [];
    listeners.set(name, callbacks);
  }
  callbacks.push(callback);

  const backlog = held.get(name);
  if (backlog) {
    held.delete(name);
    const start = Math.max(0, backlog.length - HELD_EVENT_LIMIT);
    for (let i = start; i < backlog.length; i++) invoke(callback, backlog[i]);
  }

  return () => {
    const current = listeners.get(name);
    if (!current) return;
    const index = current.indexOf(callback);
    if (index >= 0) current.splice(index, 1);
  };
}

connect();
