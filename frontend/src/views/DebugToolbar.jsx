// The debug toolbar: continue or pause, the steps, restart and stop, hot reload and hot
// restart with the last reload's result, and DevTools. Shown while a session runs.
const BUTTONS = [
  // label (with its key), icon, action, shown when
  ['Continue (F5)', 'fa-play', 'continue', (debug) => debug.status === 'stopped'],
  ['Pause (F6)', 'fa-pause', 'pause', (debug) => debug.status === 'running' && !debug.noDebug],
  ['Step Over (F10)', 'fa-share', 'stepOver', (debug) => !debug.noDebug],
  ['Step Into (F11)', 'fa-arrow-down', 'stepInto', (debug) => !debug.noDebug],
  ['Step Out (Shift+F11)', 'fa-arrow-up', 'stepOut', (debug) => !debug.noDebug],
  ['Restart (Ctrl+Shift+F5)', 'fa-rotate-right', 'restart', () => true],
  ['Stop (Shift+F5)', 'fa-stop', 'stop', () => true],
  ['Hot Reload', 'fa-bolt', 'hotReload', (debug) => debug.mode === 'debug'],
  ['Hot Restart', 'fa-arrows-rotate', 'hotRestart', (debug) => debug.mode === 'debug'],
  ['Open DevTools', 'fa-screwdriver-wrench', 'openDevTools', (debug) => Boolean(debug.devTools)],
];

export function DebugToolbar({ debug }) {
  if (debug.status === 'idle') return null;
  const stopped = debug.status === 'stopped';
  const progress = Object.values(debug.progress);
  return (
    <div className="debug-toolbar" role="toolbar" aria-label="Debug">
      {BUTTONS.filter(([, , , shown]) => shown(debug)).map(([label, icon, action]) => (
        <button
          key={action}
          type="button"
          className="debug-button"
          title={label}
          aria-label={label}
          disabled={
            (debug.status === 'starting' && action !== 'stop') ||
            (!stopped && ['stepOver', 'stepInto', 'stepOut'].includes(action)) ||
            (debug.stepping !== '' && ['continue', 'pause', 'stepOver', 'stepInto', 'stepOut'].includes(action))
          }
          onClick={() => debug.actions[action]()}
        >
          <i className={`fas ${icon}`} aria-hidden="true" />
        </button>
      ))}
      {debug.status === 'starting' && <span className="debug-note">Starting...</span>}
      {progress.length > 0 && <span className="debug-note">{progress[progress.length - 1]}</span>}
      {debug.reload && (
        <span className={debug.reload.error ? 'debug-reload error' : 'debug-reload'} role="status">
          {debug.reload.text}
          {!debug.reload.pending && (
            <button type="button" className="debug-dismiss" aria-label="Dismiss" onClick={debug.actions.dismissReload}>
              <i className="fas fa-xmark" aria-hidden="true" />
            </button>
          )}
        </span>
      )}
    </div>
  );
}
