// The Problems view, a tab beside the terminal: every diagnostic the language servers
// publish for the project, open files or not, one group per file, files with errors
// first and the worst problems first in each. A click opens the file at the place.
import { memo } from 'react';

const SEVERITY = {
  1: { icon: 'fa-circle-xmark', className: 'problem-error', label: 'Error' },
  2: { icon: 'fa-triangle-exclamation', className: 'problem-warning', label: 'Warning' },
  3: { icon: 'fa-circle-info', className: 'problem-info', label: 'Info' },
  4: { icon: 'fa-lightbulb', className: 'problem-hint', label: 'Hint' },
};

const relativeTo = (root, path) =>
  root && path.startsWith(root) ? path.slice(root.length).replace(/^[\\/]/, '') : path;

export const Problems = memo(function Problems({ groups, root, openProblem }) {
  if (groups.length === 0) return <div className="problems problems-empty">No problems have been found.</div>;
  return (
    <div className="problems" role="list" aria-label="Problems">
      {groups.map((group) => (
        <div key={`${group.language}\n${group.path}`} className="problem-group">
          <div className="problem-file" title={group.path}>
            {relativeTo(root, group.path)} <span className="problem-count">{group.items.length}</span>
          </div>
          {group.items.map((item, index) => {
            const severity = SEVERITY[item.severity] ?? SEVERITY[1];
            return (
              <div
                key={index}
                role="listitem"
                className={`problem ${severity.className}`}
                title={severity.label}
                onClick={() => openProblem(group.path, item.line, item.column)}
              >
                <i className={`fas ${severity.icon}`} aria-hidden="true" />
                <span className="problem-message">{item.message}</span>
                {item.source && <span className="problem-source">{item.source}</span>}
                <span className="problem-place">
                  [{item.line}, {item.column}]
                </span>
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
});
