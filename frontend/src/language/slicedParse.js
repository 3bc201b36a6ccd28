// Parses a language server's message without holding the page for more than a slice of
// time. A large answer (the Dart server's completion lists with suggestions from
// libraries not yet imported reach megabytes) takes longer than a frame to parse in one
// piece; its long array (`"items":[...]`) is cut at its top-level commas and parsed a
// few hundred elements at a time, with the page free between the slices. Anything that
// does not have that shape is parsed in one piece, as a small message is.

// Messages shorter than this are parsed at once.
export const LARGE_MESSAGE = 256 * 1024;
export const SLICE_MS = 4;

// The long array's opening, with the spaces or line breaks a server may write around
// the colon (Python's json module writes '"items": [').
const OPEN = /"items"\s*:\s*\[/;

const nextTask = (() => {
  if (typeof MessageChannel === 'function') {
    const channel = new MessageChannel();
    const tasks = [];
    channel.port1.onmessage = () => tasks.shift()?.();
    return (task) => {
      tasks.push(task);
      channel.port2.postMessage(0);
    };
  }
  return (task) => setTimeout(task, 0);
})();

// Scans `text` from `from` (just inside an array's "[") until `deadline`, noting where the
// array's top-level elements end (`cuts`). Returns the scan's state to continue with, or
// `{ end }` (the index of the closing "]") once the array is through.
function scan(text, state, deadline) {
  let { at, depth, inString, cuts } = state;
  let checked = 0;
  while (at < text.length) {
    const code = text.charCodeAt(at);
    if (inString) {
      if (code === 92) at += 1; // a backslash: the next character is escaped
      else if (code === 34) inString = false;
    } else if (code === 34) inString = true;
    else if (code === 123 || code === 91) depth += 1;
    else if (code === 125 || code === 93) {
      if (depth === 0) return { end: at, cuts };
      depth -= 1;
    } else if (code === 44 && depth === 0) cuts.push(at);
    at += 1;
    if (++checked === 65536) {
      checked = 0;
      if (performance.now() >= deadline) return { at, depth, inString, cuts };
    }
  }
  return { end: -1, cuts };
}

// Resolves with the message of `text`, or rejects with the parse error a whole parse
// gives. Small messages resolve in the same task.
export function parseMessage(text) {
  if (text.length < LARGE_MESSAGE) {
    try {
      return Promise.resolve(JSON.parse(text));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  const open = OPEN.exec(text);
  if (open === null) return parseWhole(text);
  const start = open.index + open[0].length;
  return new Promise((resolve, reject) => {
    let state = { at: start, depth: 0, inString: false, cuts: [] };
    const scanning = () => {
      state = scan(text, state, performance.now() + SLICE_MS);
      if (state.end === undefined) return nextTask(scanning);
      if (state.end < 0) return parseWhole(text).then(resolve, reject);
      const { end, cuts } = state;
      const bounds = [start, ...cuts.map((cut) => cut + 1)];
      const items = [];
      let next = 0;
      const parsing = () => {
        const deadline = performance.now() + SLICE_MS;
        try {
          while (next < bounds.length && performance.now() < deadline) {
            const last = Math.min(bounds.length, next + 200);
            const to = last < bounds.length ? bounds[last] - 1 : end;
            if (to > bounds[next] || last < bounds.length) {
              for (const item of JSON.parse(`[${text.slice(bounds[next], to)}]`)) items.push(item);
            }
            next = last;
          }
          if (next < bounds.length) return nextTask(parsing);
          const message = JSON.parse(`${text.slice(0, start - 1)}null${text.slice(end + 1)}`);
          if (message?.result?.items !== null) return parseWhole(text).then(resolve, reject);
          message.result.items = items;
          resolve(message);
        } catch {
          parseWhole(text).then(resolve, reject);
        }
        return undefined;
      };
      nextTask(parsing);
      return undefined;
    };
    nextTask(scanning);
  });
}

function parseWhole(text) {
  try {
    return Promise.resolve(JSON.parse(text));
  } catch (error) {
    return Promise.reject(error);
  }
}
