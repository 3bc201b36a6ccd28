// The terminal band: the terminal emulator showing the shell's output, the input line
// that sends commands, and the Stop and Clear buttons.
//
// The emulator (state/terminalOutput.js) is opened into this panel and sized to it.
// A click into it gives it the keyboard: keys then go straight to the running
// program (answers to prompts, hot-reload keys). Ctrl+F anywhere in the band opens
// a search box. Selection and copy are the emulator's.
import '@xterm/xterm/css/xterm.css';
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { App } from '../bridge.js';

export const HISTORY_LIMIT = 500;

const isCtrlKey = (event, key) =>
  (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key === key;

// Opens the emulator into its panel and keeps it sized to it. Reports every new size
// to the back end (the shell's terminal takes the same size) and passes keys typed
// into the emulator to the running program.
//
// The emulator's code loads once the page's first frame is drawn (terminalOutput.js);
// the panel is empty until then.
function useEmulator(output, hostRef, fire) {
  const searchRef = useRef(null);

  useLayoutEffect(() => {
    // Answers to a program's queries go apart from typed keys: the back end passes them
    // only to the program that asked, never to the shell's command line.
    const stopKeys = output.onData((data) =>
      fire(output.answeringQuery() ? App.AnswerTerminalQuery(data) : App.SendTerminalKeys(data)),
    );
    let live = true;
    let detach = () => {};
    output.ready.then(
      (term) => {
        if (live) detach = attachEmulator(term, hostRef.current, fire, searchRef);
      },
      () => {},
    );
    return () => {
      live = false;
      detach();
      stopKeys();
    };
  }, [output, hostRef, fire]);

  return searchRef;
}

// Opens (or moves) the emulator into `host` with its addons and key handler, and keeps
// it sized to it; returns the function that takes them off again.
function attachEmulator(term, host, fire, searchRef) {
  if (term.element) host.appendChild(term.element);
  else term.open(host);

  // Ctrl+F belongs to the band's search box; Ctrl+C with a selection copies it
  // (the browser's copy, which the emulator fills in) instead of interrupting.
  term.attachCustomKeyEventHandler((event) => {
    if (event.type !== 'keydown') return true;
    if (isCtrlKey(event, 'f')) return false;
    if (isCtrlKey(event, 'c') && term.hasSelection()) return false;
    return true;
  });

  const fit = new FitAddon();
  const search = new SearchAddon();
  term.loadAddon(fit);
  term.loadAddon(search);
  term.loadAddon(new WebLinksAddon());
  searchRef.current = search;

  let reported = '';
  const refit = () => {
    try {
      fit.fit();
    } catch {
      // Not laid out yet (hidden panel): keep the last size.
    }
    const size = `${term.cols}x${term.rows}`;
    if (size === reported) return;
    reported = size;
    fire(App.ResizeTerminal(String(term.cols), String(term.rows)));
  };

  refit();
  let observer = null;
  if (typeof ResizeObserver === 'function') {
    observer = new ResizeObserver(() => refit());
    observer.observe(host);
  }
  window.addEventListener('resize', refit);
  document.fonts?.ready?.then(refit, () => {});

  return () => {
    observer?.disconnect();
    window.removeEventListener('resize', refit);
    term.attachCustomKeyEventHandler(() => true);
    fit.dispose();
    search.dispose();
    searchRef.current = null;
  };
}

function SearchBox({ searchRef, onClose }) {
  const [query, setQuery] = useState('');
  const inputRef = useRef(null);
  useEffect(() => inputRef.current?.focus(), []);

  const find = (backwards) => {
    const search = searchRef.current;
    if (!search || query === '') return;
    if (backwards) search.findPrevious(query);
    else search.findNext(query);
  };

  const onKeyDown = (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      find(event.shiftKey);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };

  return (
    <div className="term-search">
      <input
        ref={inputRef}
        className="term-search-input"
        placeholder="Find"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={onKeyDown}
        spellCheck={false}
      />
      <button type="button" title="Previous match" onClick={() => find(true)}>
        <i className="fas fa-chevron-up" />
      </button>
      <button type="button" title="Next match" onClick={() => find(false)}>
        <i className="fas fa-chevron-down" />
      </button>
      <button type="button" title="Close" onClick={onClose}>
        <i className="fas fa-xmark" />
      </button>
    </div>
  );
}

// Earlier command lines for Up and Down: the back end's record (newest last) plus the
// lines sent since the page started.
function useHistory() {
  const lines = useRef([]);
  const position = useRef(-1); // index into lines while browsing; -1 when not
  const draft = useRef('');

  useEffect(() => {
    let live = true;
    App.GetCommandHistory().then(
      (recorded) => {
        if (!live || !Array.isArray(recorded)) return;
        lines.current = [...recorded.map(String), ...lines.current].slice(-HISTORY_LIMIT);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  return {
    add(line) {
      lines.current = [...lines.current, line].slice(-HISTORY_LIMIT);
      position.current = -1;
    },
    // The line to show after Up (-1) or Down (+1), or null to leave the input alone.
    step(direction, current) {
      const all = lines.current;
      if (position.current === -1) {
        if (direction > 0 || all.length === 0) return null;
        draft.current = current;
        position.current = all.length - 1;
        return all[position.current];
      }
      const next = position.current + direction;
      if (next < 0) return null;
      if (next >= all.length) {
        position.current = -1;
        return draft.current;
      }
      position.current = next;
      return all[next];
    },
    reset() {
      position.current = -1;
    },
  };
}

// True for a command that runs the app (`flutter run` and its options), which takes
// single keys for hot reload, hot restart and quitting.
export function isFlutterRun(command) {
  return /^flutter run(\s|$)/.test(String(command ?? '').trimStart());
}

// The keys `flutter run` takes while the app runs. They go to the running program,
// so the busy guard never stops them.
const APP_KEYS = [
  { key: 'r', label: 'Hot Reload', icon: 'fa-bolt', className: 'term-reload' },
  { key: 'R', label: 'Hot Restart', icon: 'fa-rotate-right', className: 'term-restart' },
  { key: 'q', label: 'Quit', icon: 'fa-power-off', className: 'term-quit' },
];

// The input line. Its text is this view's own state, so a key press redraws only the
// input line, never the page. Enter sends the line as typed (to the shell, or to the
// program that runs in it).
function InputLine({ running, waiting, fire, onStop, onClear }) {
  const [terminalInput, setTerminalInput] = useState('');
  const history = useHistory();

  const onKeyDown = (event) => {
    if (event.nativeEvent?.isComposing) return;
    if (event.key === 'Enter') {
      const command = event.currentTarget.value;
      // A blank line sends nothing and keeps its blanks; anything else goes exactly as typed.
      if (command.trim() === '') return;
      fire(App.ExecuteCommand(command));
      history.add(command);
      setTerminalInput('');
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      const line = history.step(event.key === 'ArrowUp' ? -1 : 1, event.currentTarget.value);
      if (line !== null) setTerminalInput(line);
    } else if (isCtrlKey(event, 'c') && event.currentTarget.value === '') {
      event.preventDefault();
      onStop();
    }
  };

  return (
    <div className={running ? 'term-input-line running' : waiting ? 'term-input-line waiting' : 'term-input-line'}>
      <span
        className="prompt"
        title={
          running
            ? `Typing goes to: ${running.command}`
            : waiting
              ? `The shell waits for the rest of: ${waiting.line}`
              : undefined
        }
      >
        {running || waiting ? '>' : '$'}
      </span>
      <input
        className="term-input"
        type="text"
        value={terminalInput}
        onChange={(event) => {
          history.reset();
          setTerminalInput(event.target.value);
        }}
        onKeyDown={onKeyDown}
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
      />
      {running && (
        <span className="term-busy" title={`Running: ${running.command}`}>
          <i className="fas fa-circle-notch fa-spin" aria-hidden="true" />
        </span>
      )}
      {running &&
        isFlutterRun(running.command) &&
        APP_KEYS.map(({ key, label, icon, className }) => (
          <button
            key={key}
            type="button"
            className={`term-btn ${className}`}
            onClick={() => fire(App.SendTerminalKeys(key))}
          >
            <i className={`fas ${icon}`} aria-hidden="true" /> {label}
          </button>
        ))}
      <button
        type="button"
        className="term-btn term-stop"
        title={waiting && !running ? 'Cancel the half-typed line' : 'Stop the running command'}
        onClick={onStop}
      >
        <i className="fas fa-stop" aria-hidden="true" /> Stop
      </button>
      <button type="button" className="term-btn term-clear" title="Clear the terminal" onClick={onClear}>
        <i className="fas fa-eraser" aria-hidden="true" /> Clear
      </button>
    </div>
  );
}

// `log` is the page's terminal log (state/useLog.js); `running` the command that runs
// ({ command }) or null; `waiting` the line whose rest the shell waits for ({ line })
// or null.
export const Terminal = memo(function Terminal({ log, running, waiting, height }) {
  const hostRef = useRef(null);
  const [searching, setSearching] = useState(false);
  const searchRef = useEmulator(log.output, hostRef, log.fire);
  const stop = () => log.fire(App.StopCommand());

  const onKeyDown = (event) => {
    if (isCtrlKey(event, 'f')) {
      event.preventDefault();
      setSearching(true);
    }
  };

  const closeSearch = () => {
    setSearching(false);
    searchRef.current?.clearDecorations();
    log.output.term?.focus();
  };

  return (
    <footer className="terminal" style={height ? { height } : undefined} onKeyDown={onKeyDown}>
      <div className="term-body">
        <div className="log-output" ref={hostRef} />
        {searching && <SearchBox searchRef={searchRef} onClose={closeSearch} />}
        <InputLine running={running} waiting={waiting} fire={log.fire} onStop={stop} onClear={() => log.clear()} />
      </div>
    </footer>
  );
});
