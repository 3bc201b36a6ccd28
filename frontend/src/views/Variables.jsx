// The variables of the selected frame: its scopes, each a tree that reads a variable's
// children when it is opened, a hundred at a time ("Show more").
import { useState } from 'react';

function Children({ debug, reference, indexed, depth }) {
  const children = debug.children[reference];
  if (!children) return null;
  return (
    <>
      {children.items.map((variable, index) => (
        <Variable key={`${index}:${variable.name}`} debug={debug} variable={variable} depth={depth} />
      ))}
      {children.error && <div className="debug-item error" style={{ paddingLeft: depth * 12 }}>{children.error}</div>}
      {children.more && (
        <button
          type="button"
          className="debug-more"
          style={{ marginLeft: depth * 12 }}
          disabled={children.loading}
          onClick={() => debug.actions.loadChildren(reference, indexed)}
        >
          Show more ({children.items.length}
          {children.total ? ` of ${children.total}` : ''})
        </button>
      )}
    </>
  );
}

function Variable({ debug, variable, depth, startOpen = false }) {
  const [open, setOpen] = useState(startOpen);
  const reference = variable.variablesReference;
  const toggle = () => {
    if (!reference) return;
    if (!open && !debug.children[reference]) debug.actions.loadChildren(reference, variable.indexedVariables);
    setOpen(!open);
  };
  return (
    <>
      <div className="debug-item debug-variable" style={{ paddingLeft: depth * 12 }} onClick={toggle} role="treeitem" aria-expanded={reference ? open : undefined}>
        <i className={reference ? `fas ${open ? 'fa-chevron-down' : 'fa-chevron-right'}` : 'debug-leaf'} aria-hidden="true" />
        <span className="debug-name">{variable.name}</span>
        <span className="debug-value" title={variable.type ?? ''}>
          {variable.value}
        </span>
      </div>
      {open && <Children debug={debug} reference={reference} indexed={variable.indexedVariables} depth={depth + 1} />}
    </>
  );
}

export function Variables({ debug }) {
  return (
    <section className="debug-section" aria-label="Variables">
      <h3>Variables</h3>
      {debug.status !== 'stopped' && <p className="debug-empty">Not stopped.</p>}
      <div role="tree">
        {debug.status === 'stopped' &&
          debug.scopes.map((scope) => (
            // The cheap scopes are open from the start: their first page is read at the stop.
            <Variable key={scope.name} debug={debug} variable={{ ...scope, value: '' }} depth={0} startOpen={!scope.expensive} />
          ))}
      </div>
    </section>
  );
}
