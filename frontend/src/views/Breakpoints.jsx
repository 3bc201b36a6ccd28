// The breakpoints of the project, each with its file and line, whether the adapter
// verified it, a box to enable it and a button to remove it; the exception filters; and
// the dialog that edits a breakpoint's condition, hit count and log message.
import { useState } from 'react';
import { Modal } from './Modal.jsx';

const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export function Breakpoints({ debug, openAt }) {
  const { breakpoints, exceptions, actions } = debug;
  const rows = Object.entries(breakpoints).flatMap(([path, list]) => list.map((one) => ({ path, ...one })));
  return (
    <section className="debug-section" aria-label="Breakpoints">
      <h3>Breakpoints</h3>
      <label className="debug-check">
        <input type="checkbox" checked={exceptions.uncaught} onChange={(event) => actions.setExceptions({ uncaught: event.target.checked })} />
        Uncaught exceptions
      </label>
      <label className="debug-check">
        <input type="checkbox" checked={exceptions.all} onChange={(event) => actions.setExceptions({ all: event.target.checked })} />
        All exceptions
      </label>
      {rows.map((row) => (
        <div key={`${row.path}:${row.line}`} className="debug-item debug-breakpoint-row" title={row.message || row.path}>
          <input
            type="checkbox"
            checked={row.enabled}
            aria-label={`Enable ${baseName(row.path)}:${row.line}`}
            onChange={(event) => actions.setBreakpointEnabled(row.path, row.line, event.target.checked)}
          />
          <i className={`fas fa-circle ${row.verified ? 'verified' : 'unverified'}`} aria-label={row.verified ? 'verified' : 'not verified'} />
          <span className="debug-name" onClick={() => openAt(row.path, row.line)}>
            {baseName(row.path)}:{row.line}
          </span>
          <span className="debug-dim">{row.logMessage ? `log: ${row.logMessage}` : row.condition || row.hitCondition}</span>
          <button type="button" className="debug-icon" aria-label={`Edit ${baseName(row.path)}:${row.line}`} onClick={() => actions.setEditing({ path: row.path, line: row.line })}>
            <i className="fas fa-pen" aria-hidden="true" />
          </button>
          <button type="button" className="debug-icon" aria-label={`Remove ${baseName(row.path)}:${row.line}`} onClick={() => actions.removeBreakpoint(row.path, row.line)}>
            <i className="fas fa-xmark" aria-hidden="true" />
          </button>
        </div>
      ))}
      {rows.length > 0 && (
        <button type="button" className="debug-more" onClick={actions.removeAllBreakpoints}>
          Remove all
        </button>
      )}
    </section>
  );
}

export function BreakpointEditor({ debug }) {
  const { editing, actions } = debug;
  const old = (debug.breakpoints[editing.path] ?? []).find((one) => one.line === editing.line);
  const [fields, setFields] = useState({ condition: old?.condition ?? '', hitCondition: old?.hitCondition ?? '', logMessage: old?.logMessage ?? '' });
  const close = () => actions.setEditing(null);
  const save = () => {
    actions.editBreakpoint(editing.path, editing.line, fields);
    close();
  };
  const field = (name, label, hint) => (
    <label className="debug-field">
      {label}
      <input className="debug-input" value={fields[name]} placeholder={hint} aria-label={label} onChange={(event) => setFields({ ...fields, [name]: event.target.value })} />
    </label>
  );
  return (
    <Modal onEscape={close} onEnter={save}>
      <h3>
        Breakpoint at {baseName(editing.path)}:{editing.line}
      </h3>
      {field('condition', 'Condition', 'stops when true, e.g. i > 3')}
      {field('hitCondition', 'Hit count', 'stops on this hit, e.g. 5')}
      {field('logMessage', 'Log message', 'logs instead of stopping, e.g. i = {i}')}
      <div className="debug-row">
        <button type="button" onClick={save}>
          Save
        </button>
        <button type="button" onClick={close}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
