// Symbols across the project (Ctrl+T): what is typed is sent to the language servers
// (after a short pause), and the symbols they answer are listed to open one.
import { useEffect, useRef, useState } from 'react';
import { Modal } from './Modal.jsx';

const PAUSE_MS = 150;
const SHOWN = 200;

export function SymbolPick({ search, openAt, onClose }) {
  const [query, setQuery] = useState('');
  const [found, setFound] = useState({ loading: false, symbols: [] });
  const [selected, setSelected] = useState(0);
  const asked = useRef(0);

  useEffect(() => {
    if (query.trim() === '') {
      setFound({ loading: false, symbols: [] });
      return undefined;
    }
    const ticket = ++asked.current;
    setFound((current) => ({ ...current, loading: true }));
    const timer = setTimeout(() => {
      search(query).then(
        (symbols) => ticket === asked.current && setFound({ loading: false, symbols: symbols.slice(0, SHOWN) }),
        () => ticket === asked.current && setFound({ loading: false, symbols: [] }),
      );
    }, PAUSE_MS);
    return () => clearTimeout(timer);
  }, [query, search]);

  const current = Math.min(selected, Math.max(0, found.symbols.length - 1));
  const open = (symbol) => {
    if (!symbol) return;
    onClose();
    openAt(symbol.path, { line: symbol.line, column: symbol.column });
  };
  const onKeyDown = (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const step = event.key === 'ArrowDown' ? 1 : -1;
    setSelected(Math.min(Math.max(0, current + step), Math.max(0, found.symbols.length - 1)));
  };

  let status = '';
  if (query.trim() === '') status = 'Type a symbol name';
  else if (found.loading) status = 'Searching\u2026';
  else if (found.symbols.length === 0) status = 'No matching symbols';

  return (
    <Modal cardClassName="modal-dark quick-open" onEscape={onClose} onEnter={() => open(found.symbols[current])}>
      <input
        className="ide-input quick-open-input"
        autoFocus
        placeholder="Go to symbol in the project..."
        value={query}
        spellCheck={false}
        onChange={(event) => {
          setQuery(event.target.value);
          setSelected(0);
        }}
        onKeyDown={onKeyDown}
      />
      {status && <p className="quick-open-status">{status}</p>}
      <ul className="quick-open-list">
        {found.symbols.map((symbol, index) => (
          <li
            key={`${symbol.path}:${symbol.line}:${symbol.column}:${symbol.name}`}
            className={index === current ? 'selected' : undefined}
            onMouseMove={() => index !== current && setSelected(index)}
            onClick={() => open(symbol)}
          >
            <span className="quick-open-name">{symbol.name}</span>
            <span className="quick-open-path">
              {symbol.container ? `${symbol.container} \u2014 ` : ''}
              {symbol.path.slice(Math.max(symbol.path.lastIndexOf('/'), symbol.path.lastIndexOf('\\')) + 1)}:{symbol.line}
            </span>
          </li>
        ))}
      </ul>
    </Modal>
  );
}
