// The terminal band: the log, the input line and the end marker, in one scrolling body.
//
// The log can hold tens of megabytes, so it is never put into the DOM as text. The
// <pre> holds a spacer as tall as all rows together and, inside it, only the rows
// that are on screen, absolutely positioned. The store (terminalLog.js) takes every
// append at once; the view redraws at most once per animation frame, and after each
// change scrolls the end marker into view.
import { memo, useLayoutEffect, useRef, useState } from 'react';
import { App } from '../bridge.js';

// Used until layout gives real sizes (and in environments without layout).
const FALLBACK_CHAR_WIDTH = 7.2;
const FALLBACK_ROW_HEIGHT = 16.8;
const FALLBACK_VIEW_HEIGHT = 400;
// Engines stop laying out elements past a few tens of millions of pixels, so the
// spacer never grows beyond this; taller logs map scroll positions onto rows.
const MAX_SPACER_HEIGHT = 8_000_000;
// Rows drawn beyond each edge of the view, so scrolling does not show gaps.
const OVERSCAN_ROWS = 8;
const PROBE_TEXT = '0'.repeat(64);

const requestFrame = (callback) =>
  typeof window.requestAnimationFrame === 'function'
    ? window.requestAnimationFrame(callback)
    : window.setTimeout(callback, 16);
const cancelFrame = (handle) =>
  typeof window.cancelAnimationFrame === 'function'
    ? window.cancelAnimationFrame(handle)
    : window.clearTimeout(handle);

// Keeps the DOM of the log in step with the store. Returns a function that stops it.
function attachLogView(log, { body, pre, spacer, probe }) {
  let frame = 0;
  let textChanged = true;
  let charWidth = FALLBACK_CHAR_WIDTH;
  let rowHeight = FALLBACK_ROW_HEIGHT;
  let scrollGoal = 0; // where a smooth follow scroll is heading
  const pool = []; // row elements, reused from frame to frame

  function schedule() {
    if (!frame) frame = requestFrame(draw);
  }

  function measure() {
    const box = probe.getBoundingClientRect();
    if (box.width > 0) charWidth = box.width / PROBE_TEXT.length;
    if (box.height > 0) rowHeight = box.height;
    const width = pre.clientWidth;
    // Nothing is laid out yet (hidden or not attached): keep the last width.
    if (width > 0) log.setColumns(Math.max(1, Math.floor(width / charWidth)));
    schedule();
  }

  // After new output the end marker comes into view: smoothly for a short way, at
  // once when the jump is longer than the panel, so a flood never trails behind.
  function followEnd() {
    const target = body.scrollHeight - body.clientHeight;
    const distance = target - body.scrollTop;
    if (distance <= 0) return;
    if (distance > body.clientHeight || typeof body.scrollTo !== 'function') {
      body.scrollTop = target;
    } else {
      body.scrollTo({ top: target, behavior: 'smooth' });
    }
    scrollGoal = target;
  }

  function draw() {
    frame = 0;
    const totalRows = log.rowCount();
    const fullHeight = totalRows * rowHeight;
    const spacerHeight = Math.min(fullHeight, MAX_SPACER_HEIGHT);
    spacer.style.height = `${spacerHeight}px`;
    if (textChanged) {
      textChanged = false;
      followEnd();
    }
    paint(totalRows, fullHeight, spacerHeight);
  }

  function paint(totalRows, fullHeight, spacerHeight) {
    const viewHeight = body.clientHeight || FALLBACK_VIEW_HEIGHT;
    const viewTop = body.scrollTop - pre.offsetTop; // in spacer pixels
    // While a smooth scroll runs, also cover the stretch it is heading for.
    const ahead = Math.max(0, scrollGoal - body.scrollTop);

    // Spacer pixels map one to one onto rows, unless the spacer was capped; then the
    // view's position within the spacer picks the same share of all rows.
    const anchor = Math.max(0, Math.min(viewTop, spacerHeight - viewHeight));
    let contentTop = anchor;
    if (fullHeight > spacerHeight && spacerHeight > viewHeight) {
      contentTop = (anchor * (fullHeight - viewHeight)) / (spacerHeight - viewHeight);
    }
    const firstRow = Math.max(0, Math.floor(contentTop / rowHeight) - OVERSCAN_ROWS);
    const lastRow = Math.min(
      totalRows,
      Math.ceil((contentTop + viewHeight + ahead) / rowHeight) + OVERSCAN_ROWS,
    );
    const texts = log.rows(firstRow, lastRow - firstRow);

    while (pool.length < texts.length) {
      // Spans styled as blocks: a <pre> may only hold phrasing content.
      const row = document.createElement('span');
      row.className = 'log-row';
      spacer.appendChild(row);
      pool.push(row);
    }
    for (let i = 0; i < pool.length; i++) {
      const row = pool[i];
      if (i >= texts.length) {
        if (!row.hidden) row.hidden = true;
        continue;
      }
      if (row.hidden) row.hidden = false;
      if (row.textContent !== texts[i]) row.textContent = texts[i];
      const top = `${anchor + (firstRow + i) * rowHeight - contentTop}px`;
      if (row.style.top !== top) row.style.top = top;
      const height = `${rowHeight}px`;
      if (row.style.height !== height) row.style.height = height;
    }
  }

  const unsubscribe = log.subscribe((kind) => {
    if (kind === 'text') textChanged = true;
    schedule();
  });
  const onScroll = () => schedule();
  body.addEventListener('scroll', onScroll, { passive: true });

  let resizeObserver = null;
  if (typeof ResizeObserver === 'function') {
    resizeObserver = new ResizeObserver(measure);
    resizeObserver.observe(body);
  }
  // The real font may arrive after the first measurement.
  document.fonts?.ready?.then(measure, () => {});
  measure();

  return () => {
    if (frame) cancelFrame(frame);
    frame = 0;
    unsubscribe();
    body.removeEventListener('scroll', onScroll);
    resizeObserver?.disconnect();
    for (const row of pool) row.remove();
  };
}

// The log area. Memoised: typing in the input line must not touch the log.
const LogOutput = memo(function LogOutput({ log }) {
  const preRef = useRef(null);
  const spacerRef = useRef(null);
  const probeRef = useRef(null);

  // The scrolling body is the parent element (its ref is not attached yet while the
  // children's layout effects run).
  useLayoutEffect(
    () =>
      attachLogView(log, {
        body: preRef.current.parentElement,
        pre: preRef.current,
        spacer: spacerRef.current,
        probe: probeRef.current,
      }),
    [log],
  );

  return (
    <pre className="log-output" ref={preRef}>
      <span className="log-probe" ref={probeRef} aria-hidden="true">
        {PROBE_TEXT}
      </span>
      <span className="log-spacer" ref={spacerRef} />
    </pre>
  );
});

// The input line. Its text is this view's own state, so a key press redraws only the
// input line, never the page.
function InputLine({ fire }) {
  const [terminalInput, setTerminalInput] = useState('');

  const onKeyDown = (event) => {
    if (event.key !== 'Enter' || event.nativeEvent?.isComposing) return;
    const command = event.currentTarget.value;
    // A blank line sends nothing and keeps its blanks; anything else goes exactly as typed.
    if (command.trim() === '') return;
    fire(App.ExecuteCommand(command));
    setTerminalInput('');
  };

  return (
    <div className="term-input-line">
      <span className="prompt">$</span>
      <input
        className="term-input"
        type="text"
        value={terminalInput}
        onChange={(event) => setTerminalInput(event.target.value)}
        onKeyDown={onKeyDown}
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
      />
    </div>
  );
}

// `log` is the page's terminal log (state/useLog.js).
export const Terminal = memo(function Terminal({ log }) {
  return (
    <footer className="terminal">
      <div className="term-body">
        <LogOutput log={log.store} />
        <InputLine fire={log.fire} />
        <div className="term-end" />
      </div>
    </footer>
  );
});
