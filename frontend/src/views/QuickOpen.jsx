// Quick open (Ctrl+P): a list of the project's files, read from the back end each
// time it opens, narrowed by a fuzzy match on what is typed (fuzzy.js). Up and Down
// move the choice, Enter opens the chosen file in a tab, Escape closes the list.
import { useEffect, useMemo, useRef, useState } from 'react';
import { App } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { fuzzyFilter } from '../fuzzy.js';
import { joinPath } from '../state/documents.js';
import { Modal } from './Modal.jsx';

const SHOWN = 100;

export function QuickOpen({ root, openFile, onClose }) {
  const [listing, setListing] = useState({ loading: true, files: [], truncated: false, error: '' });
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const listRef = useRef(null);

  useEffect(() => {
    let live = true;
    App.ListProjectFiles(root).then(
      (answer) => {
        if (!live) return;
        const files = Array.isArray(answer?.files) ? answer.files.map(String) : [];
        setListing({ loading: false, files, truncated: answer?.truncated === true, error: '' });
      },
      (error) => {
        if (live) setListing({ loading: false, files: [], truncated: false, error: errorMessage(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [root]);

  const matches = useMemo(() => fuzzyFilter(query, listing.files, SHOWN), [query, listing.files]);
  const current = Math.min(selected, Math.max(0, matches.length - 1));

  useEffect(() => {
    listRef.current?.children[current]?.scrollIntoView?.({ block: 'nearest' });
  }, [current]);

  const open = (relative) => {
    if (relative === undefined) return;
    onClose();
    openFile(joinPath(root, relative), relative.slice(relative.lastIndexOf('/') + 1));
  };

  const onKeyDown = (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setSelected(Math.min(Math.max(0, current + step), Math.max(0, matches.length - 1)));
    }
  };

  let status = '';
  if (listing.loading) status = 'Reading the project\u2026';
  else if (listing.error) status = listing.error;
  else if (matches.length === 0) status = 'No matching files';

  return (
    <Modal cardClassName="modal-dark quick-open" onEscape={onClose} onEnter={() => open(matches[current])}>
      <input
        className="ide-input quick-open-input"
        autoFocus
        placeholder="Go to file..."
        value={query}
        spellCheck={false}
        onChange={(event) => {
          setQuery(event.target.value);
          setSelected(0);
        }}
        onKeyDown={onKeyDown}
      />
      {status && <p className="quick-open-status">{status}</p>}
      <ul className="quick-open-list" ref={listRef}>
        {matches.map((relative, index) => (
          <li
            key={relative}
            className={index === current ? 'selected' : undefined}
            onMouseMove={() => index !== current && setSelected(index)}
            onClick={() => open(relative)}
          >
            <span className="quick-open-name">{relative.slice(relative.lastIndexOf('/') + 1)}</span>
            <span className="quick-open-path">{relative}</span>
          </li>
        ))}
      </ul>
      {listing.truncated && <p className="quick-open-status">Only the first files of the project are listed.</p>}
    </Modal>
  );
}
