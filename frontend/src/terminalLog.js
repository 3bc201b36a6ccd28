// The terminal log as data.
//
// The log keeps every character it has ever received (until cleared), so it can grow
// to tens of megabytes. Holding it as one string in one <pre> would relayout the whole
// text on every append, and one string per line costs an allocation per line, which
// is too slow for floods of short lines. So the received texts are kept as they came
// (`chunks`), and the lines are an index of numbers: `lineStart[i]` is the offset in
// the whole text where line i begins. Line `lineCount` is the open last line, which
// the next append continues. The view draws only the rows on screen, slicing their
// text out of the chunks.
//
// For wrapping, every line has a display width in columns (carriage returns dropped,
// tabs expanded to the next multiple of 8) and a row count at the current column
// width. `rowStart[i]` is the first row of line i; it is extended on every append and
// rebuilt only when the column width changes. A line's width is its length unless it
// holds a tab or a carriage return; only those lines keep their width in a map.

export const TAB_WIDTH = 8;

const INITIAL_CAPACITY = 4096;
const NON_ASCII = /[^\x00-\x7f]/;

// Columns that `text` occupies when it starts at column `col`; the result is the
// column after it. Carriage returns take no room; a tab moves to the next tab stop.
export function advanceColumns(col, text) {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 13) continue;
    col = c === 9 ? col + TAB_WIDTH - (col % TAB_WIDTH) : col + 1;
  }
  return col;
}

// The text of a line as drawn: carriage returns removed and tabs expanded to spaces.
export function displayText(line) {
  let out = '';
  let col = 0;
  let from = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c !== 9 && c !== 13) continue;
    out += line.slice(from, i);
    col += i - from;
    from = i + 1;
    if (c === 9) {
      const pad = TAB_WIDTH - (col % TAB_WIDTH);
      out += ' '.repeat(pad);
      col += pad;
    }
  }
  return out + line.slice(from);
}

function isPlain(text) {
  return text.indexOf('\t') < 0 && text.indexOf('\r') < 0;
}

export function utf8Length(text) {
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

function grow(array, size) {
  const bigger = new array.constructor(size);
  bigger.set(array);
  return bigger;
}

export function createLogStore(initialText = '', { columns = 80 } = {}) {
  let chunks = []; // the appended texts, as received
  let chunkStart = []; // offset of each chunk in the whole text
  let total = 0; // characters (UTF-16 units) in the whole text
  let bytes = 0; // UTF-8 bytes in the whole text
  let lineCount = 0; // complete lines
  let lineStart = new Uint32Array(INITIAL_CAPACITY + 1); // [lineCount] is the open line
  let rowStart = new Uint32Array(INITIAL_CAPACITY + 1); // [lineCount] counts complete lines' rows
  let wideCols = new Map(); // display width of the lines that hold a tab or a CR
  let openCols = 0; // display width of the open line so far
  let openPlain = true; // the open line has no tab and no CR so far
  let cols = Math.max(1, columns | 0);
  let version = 0;
  let cachedIndex = -1; // the last complete non-plain line expanded for drawing
  let cachedDisplay = '';
  const subscribers = new Set();

  const rowsOf = (width) => (width === 0 ? 1 : Math.ceil(width / cols));
  const lineEnd = (i) => (i < lineCount ? lineStart[i + 1] - 1 : total); // excludes the line feed
  const widthOf = (i) => {
    if (i === lineCount) return openCols;
    const wide = wideCols.get(i);
    return wide === undefined ? lineStart[i + 1] - 1 - lineStart[i] : wide;
  };

  // `kind` is "text" when the log's content changed and "layout" when only the wrap
  // width did, so a view can follow new output without jumping on a resize.
  function notify(kind) {
    version++;
    for (const fn of subscribers) fn(kind);
  }

  // Closes the open line; the next one starts at offset `next`.
  function endLine(next, width, plain) {
    if (lineCount + 1 === lineStart.length) {
      const size = lineStart.length * 2;
      lineStart = grow(lineStart, size);
      rowStart = grow(rowStart, size);
    }
    if (!plain) wideCols.set(lineCount, width);
    rowStart[lineCount + 1] = rowStart[lineCount] + (width === 0 ? 1 : Math.ceil(width / cols));
    lineCount++;
    lineStart[lineCount] = next;
    openCols = 0;
    openPlain = true;
  }

  function appendQuiet(text) {
    chunkStart.push(total);
    chunks.push(text);
    bytes += utf8Length(text);
    // Most output has no tab and no carriage return; then widths are plain lengths.
    const chunkPlain = isPlain(text);
    let pos = 0;
    let nl;
    while ((nl = text.indexOf('\n', pos)) !== -1) {
      if (chunkPlain) {
        endLine(total + nl + 1, openCols + nl - pos, openPlain);
      } else {
        const piece = text.slice(pos, nl);
        const plain = isPlain(piece);
        endLine(total + nl + 1, plain ? openCols + piece.length : advanceColumns(openCols, piece), openPlain && plain);
      }
      pos = nl + 1;
    }
    if (pos < text.length) {
      if (chunkPlain) {
        openCols += text.length - pos;
      } else {
        const rest = text.slice(pos);
        const plain = isPlain(rest);
        openCols = plain ? openCols + rest.length : advanceColumns(openCols, rest);
        openPlain = openPlain && plain;
      }
    }
    total += text.length;
  }

  function reset() {
    chunks = [];
    chunkStart = [];
    total = 0;
    bytes = 0;
    lineCount = 0;
    lineStart = new Uint32Array(INITIAL_CAPACITY + 1);
    rowStart = new Uint32Array(INITIAL_CAPACITY + 1);
    wideCols = new Map();
    openCols = 0;
    openPlain = true;
    cachedIndex = -1;
    cachedDisplay = '';
  }

  // Largest index i with sorted[i] <= value (sorted[0] <= value is assumed).
  function lastAtOrBelow(sorted, count, value) {
    let lo = 0;
    let hi = count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (sorted[mid] <= value) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // The text between two offsets of the whole text, taken from the chunks.
  function slice(from, to) {
    if (from >= to) return '';
    let c = lastAtOrBelow(chunkStart, chunks.length, from);
    let out = '';
    while (from < to) {
      const chunk = chunks[c];
      const offset = from - chunkStart[c];
      const take = Math.min(chunk.length - offset, to - from);
      out += chunk.slice(offset, offset + take);
      from += take;
      c++;
    }
    return out;
  }

  function lineOfRow(row) {
    if (row >= rowStart[lineCount]) return lineCount; // the open line
    return lastAtOrBelow(rowStart, lineCount, row);
  }

  const isPlainLine = (i) => (i === lineCount ? openPlain : !wideCols.has(i));

  // Row k of line i as drawn.
  function rowText(i, k) {
    if (isPlainLine(i)) {
      const start = lineStart[i] + k * cols;
      return slice(start, Math.min(start + cols, lineEnd(i)));
    }
    let display;
    if (i === lineCount) {
      display = displayText(slice(lineStart[i], total)); // still growing: not cached
    } else {
      if (i !== cachedIndex) {
        cachedIndex = i;
        cachedDisplay = displayText(slice(lineStart[i], lineEnd(i)));
      }
      display = cachedDisplay;
    }
    return display.slice(k * cols, (k + 1) * cols);
  }

  if (initialText) appendQuiet(String(initialText));

  const store = {
    // Adds text exactly as received; a text that ends mid-line leaves that line open
    // for the next append to continue.
    append(text) {
      if (text == null || text === '') return;
      appendQuiet(String(text));
      notify('text');
    },

    clear() {
      reset();
      notify('text');
    },

    // The whole log, exactly as appended.
    text() {
      return chunks.join('');
    },

    // The last `count` characters of the log, without joining all of it.
    tail(count) {
      return slice(Math.max(0, total - count), total);
    },

    // Lines shown: the complete ones plus the open one when it holds anything.
    lineCount() {
      return lineCount + (total > lineStart[lineCount] ? 1 : 0);
    },

    // UTF-8 bytes of the log's text.
    byteCount() {
      return bytes;
    },

    // Increases on every change; lets a view tell whether it is up to date.
    version() {
      return version;
    },

    columns() {
      return cols;
    },

    // Sets the wrap width; rebuilds the row offsets only when it really changes.
    setColumns(columnCount) {
      const next = Math.max(1, Math.floor(columnCount) || 1);
      if (next === cols) return false;
      cols = next;
      for (let i = 0; i < lineCount; i++) rowStart[i + 1] = rowStart[i] + rowsOf(widthOf(i));
      notify('layout');
      return true;
    },

    rowCount() {
      const openRows = total > lineStart[lineCount] ? rowsOf(openCols) : 0;
      return rowStart[lineCount] + openRows;
    },

    // The display texts of rows [first, first + count), each at most `columns()` wide.
    rows(first, count) {
      const out = [];
      let row = Math.max(0, first);
      const end = Math.min(store.rowCount(), first + count);
      if (row >= end) return out;
      for (let i = lineOfRow(row); row < end; i++) {
        const lineRows = rowsOf(widthOf(i));
        for (let k = row - rowStart[i]; k < lineRows && row < end; k++, row++) out.push(rowText(i, k));
      }
      return out;
    },

    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
  };
  return store;
}
