// Sizes the user sets by dragging a thin handle: the sidebar's width and the
// terminal's height. Each size is kept in localStorage under its own key and always
// clamped to its limits, so a stored value from a larger screen (or a broken one)
// still gives a usable layout.
import { useCallback, useEffect, useRef, useState } from 'react';

// The largest sizes also leave the rest of the window usable: at least 300 px of
// editor beside the sidebar, and the top bar and 150 px of editor above the terminal.
export const SIDEBAR_SIZE = {
  key: 'ketril.sidebarWidth',
  initial: 250,
  min: 160,
  max: () => Math.min(600, window.innerWidth - 300),
};
export const TERMINAL_SIZE = {
  key: 'ketril.terminalHeight',
  initial: 200,
  min: 80,
  max: () => Math.min(900, window.innerHeight - 200),
};

export function clampSize(value, { initial, min, max }) {
  const number = Number(value);
  if (!Number.isFinite(number)) return initial;
  const upper = Math.max(min, typeof max === 'function' ? max() : max);
  return Math.round(Math.min(upper, Math.max(min, number)));
}

function readStored(limits) {
  try {
    const raw = window.localStorage.getItem(limits.key);
    return raw === null ? limits.initial : clampSize(raw, limits);
  } catch {
    return limits.initial; // storage refused: the size lasts for this session only
  }
}

// [size, setSize, commit]: `setSize` follows the drag, `commit` stores the size.
export function useStoredSize(limits) {
  const [size, setSizeState] = useState(() => readStored(limits));
  const latest = useRef(size);
  latest.current = size;
  const setSize = useCallback((value) => setSizeState(clampSize(value, limits)), [limits]);
  const commit = useCallback(() => {
    try {
      window.localStorage.setItem(limits.key, String(latest.current));
    } catch {
      // storage refused: nothing to keep
    }
  }, [limits]);
  return [size, setSize, commit];
}

// A thin bar between two panels. `axis` is 'x' (drag sideways) or 'y'; `direction`
// is +1 when moving the pointer right/down grows the panel and -1 when it shrinks it.
export function ResizeHandle({ axis, direction, size, setSize, commit, className }) {
  const drag = useRef(null);

  useEffect(() => {
    const onMove = (event) => {
      const start = drag.current;
      if (!start) return;
      const position = axis === 'x' ? event.clientX : event.clientY;
      setSize(start.size + direction * (position - start.position));
    };
    const onUp = () => {
      if (!drag.current) return;
      drag.current = null;
      document.body.classList.remove('resizing');
      commit();
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [axis, direction, setSize, commit]);

  const onMouseDown = (event) => {
    if (event.button !== 0) return;
    event.preventDefault(); // no text selection while dragging
    drag.current = { size, position: axis === 'x' ? event.clientX : event.clientY };
    document.body.classList.add('resizing');
  };

  return (
    <div
      className={`resize-handle ${axis === 'x' ? 'resize-handle-x' : 'resize-handle-y'} ${className ?? ''}`.trim()}
      role="separator"
      aria-orientation={axis === 'x' ? 'vertical' : 'horizontal'}
      onMouseDown={onMouseDown}
    />
  );
}
