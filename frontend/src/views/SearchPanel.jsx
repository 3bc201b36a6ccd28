// The project search panel: it takes the explorer's place in the sidebar while it
// is open. Enter in the field starts a search (cancelling one still running); the
// results stream in grouped by file, and a click on a row opens the file at that line.
import { useEffect, useRef, useState } from 'react';
import { joinPath } from '../state/documents.js';

// The row's text cut into [before, match, after] for highlighting. The back end
// gives the match's 1-based column in characters, not its length: the length comes
// from matching the pattern again at that place. When that fails (a pattern this
// page reads differently) the row is shown without a highlight.
export function splitMatch(text, column, pattern, options) {
  const start = Array.from(text).slice(0, Math.max(0, column - 1)).join('').length;
  let length = 0;
  if (start < text.length && pattern !== '') {
    if (options?.regex) {
      try {
        const expression = new RegExp(pattern, options.caseSensitive ? 'y' : 'iy');
        expression.lastIndex = start;
        length = expression.exec(text)?.[0].length ?? 0;
      } catch {
        length = 0;
      }
    } else {
      const found = text.slice(start, start + pattern.length);
      const same = options?.caseSensitive ? found === pattern : found.toLowerCase() === pattern.toLowerCase();
      length = same ? pattern.length : 0;
    }
  }
  if (length === 0) return [text, '', ''];
  return [text.slice(0, start), text.slice(start, start + length), text.slice(start + length)];
}

const counted = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// "12 matches in 3 files", with what ended the search early.
export function countLine(search) {
  const files = search.groups.length;
  const matches = search.done ? search.done.matches : search.matches;
  let text = `${counted(matches, 'match', 'matches')} in ${counted(files, 'file', 'files')}`;
  if (search.running) text = `Searching\u2026 ${text}`;
  else if (search.done?.truncated) text += ' (stopped at the first 10,000)';
  else if (search.done?.cancelled) text += ' (cancelled)';
  return text;
}

export function SearchPanel({ search, root, openFile, focusRequest, onClose }) {
  const [pattern, setPattern] = useState(search.pattern);
  const [regex, setRegex] = useState(search.options?.regex === true);
  const [caseSensitive, setCaseSensitive] = useState(search.options?.caseSensitive === true);
  const inputRef = useRef(null);

  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [focusRequest]);

  const run = () => search.start(root, pattern, { regex, caseSensitive });
  const shownOptions = search.options ?? { regex, caseSensitive };

  return (
    <div className="search-panel">
      <div className="stitle search-title">
        <span>SEARCH</span>
        <button type="button" className="search-close" aria-label="Close search" onClick={onClose}>
          <i className="fas fa-xmark" aria-hidden="true" />
        </button>
      </div>
      <div className="search-form">
        <input
          ref={inputRef}
          className="ide-input search-input"
          placeholder="Search in the project"
          value={pattern}
          spellCheck={false}
          onChange={(event) => setPattern(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent?.isComposing) {
              event.preventDefault();
              run();
            } else if (event.key === 'Escape') {
              event.preventDefault();
              onClose();
            }
          }}
        />
        <div className="search-toggles">
          <label>
            <input type="checkbox" checked={regex} onChange={(event) => setRegex(event.target.checked)} /> Regular
            expression
          </label>
          <label>
            <input type="checkbox" checked={caseSensitive} onChange={(event) => setCaseSensitive(event.target.checked)} />{' '}
            Match case
          </label>
        </div>
      </div>
      {(search.running || search.done || search.error) && (
        <div className="search-status">
          {search.error ? (
            <span className="search-error">{search.error}</span>
          ) : (
            <span className="search-count">{countLine(search)}</span>
          )}
          {search.running && (
            <button type="button" className="term-btn search-cancel" onClick={search.cancel}>
              Cancel
            </button>
          )}
        </div>
      )}
      <div className="search-results">
        {search.groups.map((group) => (
          <div key={group.path} className="search-group">
            <div className="search-file">
              <span className="search-file-name">{group.path.slice(group.path.lastIndexOf('/') + 1)}</span>
              <span className="search-file-path">{group.path}</span>
            </div>
            {group.rows.map((row, index) => {
              const [before, match, after] = splitMatch(row.text, row.column, search.pattern, shownOptions);
              return (
                <div
                  key={index}
                  className="search-row"
                  onClick={() =>
                    openFile(joinPath(root, group.path), group.path.slice(group.path.lastIndexOf('/') + 1), {
                      line: row.line,
                      column: row.column,
                    })
                  }
                >
                  <span className="search-line">{row.line}:</span> {before}
                  {match && <mark>{match}</mark>}
                  {after}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
