// The debug console: the program's output (standard output, errors and the tool's
// messages each in their own colour, one category shown alone on request) and a line
// that evaluates an expression in the selected frame.
import { useEffect, useRef, useState } from 'react';

const FILTERS = [
  ['all', 'All'],
  ['stdout', 'Output'],
  ['stderr', 'Errors'],
  ['console', 'Tool'],
];

export function DebugConsole({ debug, height }) {
  const [text, setText] = useState('');
  const [filter, setFilter] = useState('all');
  const end = useRef(null);
  const lines = filter === 'all' ? debug.output : debug.output.filter((line) => line.category === filter);
  useEffect(() => end.current?.scrollIntoView?.({ block: 'end' }), [lines.length]);
  const submit = (event) => {
    event.preventDefault();
    debug.actions.evaluate(text);
    setText('');
  };
  return (
    <div className="debug-console" style={{ height }}>
      <div className="debug-row debug-console-bar">
        {FILTERS.map(([value, label]) => (
          <button key={value} type="button" className={filter === value ? 'debug-filter active' : 'debug-filter'} onClick={() => setFilter(value)}>
            {label}
          </button>
        ))}
        <button type="button" className="debug-filter" onClick={debug.actions.clearConsole}>
          Clear
        </button>
      </div>
      <div className="debug-output" role="log" aria-label="Debug Console">
        {lines.map((line) => (
          <span key={line.id} className={`debug-out-${line.category}`}>
            {line.text}
          </span>
        ))}
        <span ref={end} />
      </div>
      <form onSubmit={submit}>
        <input className="debug-input" value={text} placeholder="Evaluate an expression" aria-label="Evaluate" onChange={(event) => setText(event.target.value)} />
      </form>
    </div>
  );
}
