// The watch expressions, evaluated again at each stop in the selected frame.
import { useState } from 'react';

export function Watch({ debug }) {
  const [text, setText] = useState('');
  const add = (event) => {
    event.preventDefault();
    debug.actions.addWatch(text);
    setText('');
  };
  return (
    <section className="debug-section" aria-label="Watch">
      <h3>Watch</h3>
      {debug.watches.map((watch) => (
        <div key={watch.expression} className="debug-item debug-watch">
          <span className="debug-name">{watch.expression}</span>
          <span className={watch.error ? 'debug-value error' : 'debug-value'}>{watch.error || watch.value}</span>
          <button type="button" className="debug-icon" aria-label={`Remove ${watch.expression}`} onClick={() => debug.actions.removeWatch(watch.expression)}>
            <i className="fas fa-xmark" aria-hidden="true" />
          </button>
        </div>
      ))}
      <form onSubmit={add}>
        <input className="debug-input" value={text} placeholder="Add an expression" aria-label="Watch expression" onChange={(event) => setText(event.target.value)} />
      </form>
    </section>
  );
}
