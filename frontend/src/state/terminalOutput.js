// The terminal's content: a terminal emulator fed the shell's output and the page's
// own lines. The emulator object lives as long as the page; the terminal view only
// shows it (opens it into its panel, fits it, searches it).
//
// Line endings: the shell runs on a pseudo-terminal and sends CR LF itself, so the
// emulator does not convert line feeds. The back end's own messages and the page's
// lines end in a bare LF; every LF that has no CR before it becomes CR LF here.
//
// Flow control: every write is counted once the emulator has parsed it. Each time at
// least FLOW_REPORT_CHARS more characters of the back end's output have been parsed,
// `onConsumed(total)` tells the back end, which pauses reading the shell while the
// page lags too far behind. Nothing is ever dropped.
//
// Loading: the emulator's code is a chunk of its own, loaded once the page's first
// frame is drawn, since the first frame does not need it. What is written before it
// has loaded waits, in order, and is written into it then; until then the buffer reads
// as empty. `ready` settles with the emulator once it exists.
import { afterNextFrame } from '../nextFrame.js';

export const FLOW_REPORT_CHARS = 512 * 1024;
// The emulator parses each write whole and only then checks its time budget (about
// 12 ms) before yielding to the page. The back end merges a flood's output into
// events of up to 256 KB, so each is handed over in pieces of this many characters:
// a piece parses in a few milliseconds and keys, timers and frames keep their turn.
export const WRITE_PIECE_CHARS = 16 * 1024;
export const SCROLLBACK_LINES = 100000;

export const TERMINAL_OPTIONS = Object.freeze({
  fontFamily: "'JetBrains Mono', 'Courier New', monospace",
  fontSize: 12,
  lineHeight: 1.2,
  scrollback: SCROLLBACK_LINES,
  convertEol: false,
  cursorBlink: false,
  theme: { background: '#000', foreground: '#0f0', cursor: '#50c878', selectionBackground: '#50c87866' },
});

// Home, erase the screen, erase the scrollback: in the stream, so it lands exactly
// between the output before and after it.
const CLEAR_SEQUENCE = '\x1b[H\x1b[2J\x1b[3J';

const NON_ASCII = /[^\x00-\x7f]/;

function utf8Length(text) {
  if (!NON_ASCII.test(text)) return text.length;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

// The colour of a cell: null for the default, a palette index, or "#rrggbb".
function colourOf(cell) {
  if (cell.isFgDefault()) return null;
  const value = cell.getFgColor();
  if (cell.isFgRGB()) return `#${value.toString(16).padStart(6, '0')}`;
  return value;
}

// Marks the data the emulator sends while it answers a program's query (device
// attributes, status and cursor position, modes, settings, colours): the emulator's own
// handler for each query runs right after these, and hands its answer to onData before
// the parse goes on, so the mark holds exactly for that answer. Returns whether the
// data being sent now is such an answer.
function watchQueryAnswers(term) {
  let answering = false;
  const mark = () => {
    answering = true;
    queueMicrotask(() => {
      answering = false;
    });
    return false; // the emulator's own handler answers
  };
  const { parser } = term;
  parser.registerCsiHandler({ final: 'c' }, mark);
  parser.registerCsiHandler({ prefix: '>', final: 'c' }, mark);
  parser.registerCsiHandler({ final: 'n' }, mark);
  parser.registerCsiHandler({ prefix: '?', final: 'n' }, mark);
  parser.registerCsiHandler({ intermediates: '$', final: 'p' }, mark);
  parser.registerCsiHandler({ prefix: '?', intermediates: '$', final: 'p' }, mark);
  parser.registerDcsHandler({ intermediates: '$', final: 'q' }, mark);
  for (const colour of [4, 10, 11, 12]) parser.registerOscHandler(colour, (data) => (data.includes('?') ? mark() : false));
  return () => answering;
}

export function createTerminalOutput({ initialText = '', onConsumed = () => {} } = {}) {
  let term = null; // the emulator, once its code has loaded
  let answering = () => false;
  let disposed = false;
  const waiting = []; // what to do with the emulator once it exists, in order
  const dataListeners = new Set();
  const ready = new Promise((resolve, reject) => {
    afterNextFrame(() => {
      import('@xterm/xterm').then(({ Terminal }) => {
        if (disposed) return;
        term = new Terminal({ ...TERMINAL_OPTIONS, theme: { ...TERMINAL_OPTIONS.theme } });
        answering = watchQueryAnswers(term);
        term.onData((data) => {
          for (const listener of dataListeners) listener(data);
        });
        for (const task of waiting.splice(0)) task();
        resolve(term);
      }, reject);
    });
  });
  const whenReady = (task) => (term ? task() : waiting.push(task));
  let endsWithCr = false; // the last written text ended in CR (its LF may come next)
  let atLineStart = true; // the last written text ended a line
  let parsed = 0; // characters of back-end output parsed
  let reported = 0; // `parsed` as last told to the back end
  let parsedBytes = 0; // UTF-8 bytes of everything parsed, page lines included

  // Every LF without a CR before it gets one. The shell's output already has its CRs,
  // so the usual case is a scan that finds none and returns the text itself.
  function endLines(text) {
    let out = null;
    let copied = 0;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
      if (at > 0 && text.charCodeAt(at - 1) === 13) continue;
      out = (out ?? '') + text.slice(copied, at) + '\r';
      copied = at;
    }
    return out === null ? text : out + text.slice(copied);
  }

  function translate(text) {
    let out = endLines(text);
    // A CR LF cut in two by an event boundary: the LF already has its CR.
    if (endsWithCr && text.charCodeAt(0) === 10) out = out.slice(1);
    endsWithCr = text.charCodeAt(text.length - 1) === 13;
    atLineStart = text.charCodeAt(text.length - 1) === 10;
    return out;
  }

  function write(text, fromBackEnd) {
    if (text == null || text === '') return;
    const raw = String(text);
    const bytes = utf8Length(raw);
    const translated = translate(raw);
    whenReady(() => feed(translated, raw.length, bytes, fromBackEnd));
  }

  function feed(translated, chars, bytes, fromBackEnd) {
    let start = 0;
    while (translated.length - start > WRITE_PIECE_CHARS) {
      // A surrogate pair cut in two is joined again by the emulator's decoder.
      const end = start + WRITE_PIECE_CHARS;
      term.write(translated.slice(start, end));
      start = end;
    }
    // Counted once the last piece is parsed: the emulator parses writes in order.
    term.write(start === 0 ? translated : translated.slice(start), () => {
      parsedBytes += bytes;
      if (!fromBackEnd) return;
      parsed += chars;
      if (parsed - reported >= FLOW_REPORT_CHARS) {
        reported = parsed;
        onConsumed(parsed);
      }
    });
  }

  // Rows from `first` to `last` joined into logical lines: a row the emulator wrapped
  // continues the line above it.
  function logicalLines(first, last) {
    const buffer = term.buffer.active;
    const lines = [];
    let current = null;
    for (let row = first; row <= last; row++) {
      const line = buffer.getLine(row);
      if (!line) break;
      const next = buffer.getLine(row + 1);
      // Blanks at the end of a row belong to the line only when the line goes on.
      const text = line.translateToString(!(next && next.isWrapped && row < last));
      if (line.isWrapped && current !== null) current += text;
      else {
        if (current !== null) lines.push(current);
        current = text;
      }
    }
    if (current !== null) lines.push(current);
    return lines;
  }

  // The last row that holds text or the cursor.
  function lastRow() {
    const buffer = term.buffer.active;
    const cursorRow = buffer.baseY + buffer.cursorY;
    for (let row = buffer.length - 1; row > cursorRow; row--) {
      if (buffer.getLine(row)?.translateToString(true) !== '') return row;
    }
    return cursorRow;
  }

  const output = {
    // The emulator, or null while its code loads.
    get term() {
      return term;
    },
    ready,

    // Calls `listener` with the data the emulator sends (typed keys, query answers);
    // returns the function that stops it.
    onData(listener) {
      dataListeners.add(listener);
      return () => dataListeners.delete(listener);
    },

    // A line of the page's own ("[SYSTEM] ...", "[ERROR] ...").
    append: (text) => write(text, false),

    // Output of the back end, exactly as received.
    receive: (text) => write(text, true),

    // Empties the view: screen and scrollback.
    clear() {
      whenReady(() => term.write(CLEAR_SEQUENCE));
      endsWithCr = false;
      atLineStart = true;
    },

    // Whether the text written so far ends a line (a CR LF or LF at its end).
    atLineStart: () => atLineStart,

    // Whether the emulator's data being sent now answers a program's query rather than
    // being typed: true only while onData delivers such an answer.
    answeringQuery: () => answering(),

    // --- Reading the buffer (tests and benchmarks) ---

    // The whole buffer as text: one "\n" between logical lines, blanks at line ends
    // dropped. Output that ended with a line feed ends with "\n".
    text: () => (term ? logicalLines(0, lastRow()).join('\n') : ''),

    // The end of text() that holds its last `count` lines, without reading the whole
    // buffer. An empty line at the cursor is not counted, as in lineCount().
    tail(count) {
      if (!term) return '';
      const buffer = term.buffer.active;
      const last = lastRow();
      const want = count + (buffer.getLine(last)?.translateToString(true) === '' ? 1 : 0);
      let first = last;
      let lines = 1;
      while (first > 0 && lines < want) {
        if (!buffer.getLine(first)?.isWrapped) lines++;
        first--;
      }
      while (first > 0 && buffer.getLine(first)?.isWrapped) first--;
      return logicalLines(first, last).slice(-want).join('\n');
    },

    // Logical lines holding text; an empty line at the cursor does not count.
    lineCount() {
      if (!term) return 0;
      const lines = logicalLines(0, lastRow());
      return lines.length - (lines[lines.length - 1] === '' ? 1 : 0);
    },

    // UTF-8 bytes parsed into the terminal since the page started (never reset).
    byteCount: () => parsedBytes,

    // The cell at buffer row `row` (0 is the oldest row kept) and column `col`:
    // its character, foreground colour (null for the default, a palette index or
    // "#rrggbb"), and whether it is bold or dim. Null outside the buffer.
    cellAt(row, col) {
      const cell = term?.buffer.active.getLine(row)?.getCell(col);
      if (!cell) return null;
      return { char: cell.getChars(), fg: colourOf(cell), bold: cell.isBold() !== 0, dim: cell.isDim() !== 0 };
    },

    // Where `needle` last occurs within one row: { row, col }, or null. Columns are
    // counted one per character, so they are exact for rows without wide characters.
    find(needle) {
      if (!term) return null;
      const buffer = term.buffer.active;
      for (let row = lastRow(); row >= 0; row--) {
        const col = buffer.getLine(row)?.translateToString(false).lastIndexOf(needle) ?? -1;
        if (col >= 0) return { row, col };
      }
      return null;
    },

    // Resolves once everything written so far has been parsed.
    settled: () => ready.then(() => new Promise((resolve) => term.write('', resolve))),

    dispose() {
      disposed = true;
      term?.dispose();
    },
  };

  if (initialText) output.append(initialText);
  return output;
}
