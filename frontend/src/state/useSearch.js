// The project search: one search at a time in the back end (`SearchProject`), its
// results streaming in as "search_results" batches and its end as "search_done".
// A new search cancels the one before it. The search id comes back with the call's
// reply, and events of the search may arrive before that reply: until the id is
// known they are held, then those of this search are applied and the rest dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { App, EventsOn } from '../bridge.js';
import { errorMessage } from '../errors.js';

const IDLE = { running: false, pattern: '', options: null, groups: [], matches: 0, done: null, error: '' };

// `groups` with the rows of one batch added; rows come grouped by file, in order,
// so a batch continues the last group or starts new ones.
export function addRows(groups, rows) {
  if (!Array.isArray(rows) || rows.length === 0) return groups;
  const next = groups.slice();
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    const entry = { line: Number(row.line) || 0, column: Number(row.column) || 0, text: String(row.text ?? '') };
    const path = String(row.path ?? '');
    const last = next[next.length - 1];
    if (last && last.path === path) {
      if (last === groups[groups.length - 1]) next[next.length - 1] = { path, rows: [...last.rows, entry] };
      else last.rows.push(entry);
    } else {
      next.push({ path, rows: [entry] });
    }
  }
  return next;
}

export function useSearch(log) {
  const [state, setState] = useState(IDLE);
  const ticket = useRef(0); // the search the page started last
  const currentId = useRef(null); // its id, once the back end has answered
  const held = useRef([]); // events that arrived before that answer
  const cancelWanted = useRef(false); // Cancel pressed before the id was known

  const apply = useCallback((name, data) => {
    if (name === 'search_results') {
      const rows = data[1];
      setState((current) => ({
        ...current,
        groups: addRows(current.groups, rows),
        matches: current.matches + (Array.isArray(rows) ? rows.length : 0),
      }));
    } else {
      const summary = data[1] && typeof data[1] === 'object' ? data[1] : {};
      setState((current) => ({
        ...current,
        running: false,
        done: {
          files: Number(summary.files) || 0,
          matches: Number(summary.matches) || current.matches,
          truncated: summary.truncated === true,
          cancelled: summary.cancelled === true,
        },
        error: summary.error ? String(summary.error) : '',
      }));
    }
  }, []);

  useEffect(() => {
    const route = (name) => (...data) => {
      const id = String(data[0]);
      if (currentId.current === null) {
        if (ticket.current > 0) held.current.push([name, data]);
        return;
      }
      if (id === currentId.current) apply(name, data);
    };
    const offResults = EventsOn('search_results', route('search_results'));
    const offDone = EventsOn('search_done', route('search_done'));
    return () => {
      offResults();
      offDone();
    };
  }, [apply]);

  const start = useCallback(
    (root, pattern, options) => {
      if (pattern === '' || root === '') return;
      if (currentId.current !== null && state.running) log.fire(App.CancelSearch(currentId.current));
      const mine = ++ticket.current;
      currentId.current = null;
      held.current = [];
      cancelWanted.current = false;
      setState({ ...IDLE, running: true, pattern, options });
      App.SearchProject(root, pattern, JSON.stringify(options)).then(
        (answer) => {
          const id = String(answer);
          // A search replaced before its id came back is stopped at once.
          if (mine !== ticket.current) {
            log.fire(App.CancelSearch(id));
            return;
          }
          currentId.current = id;
          const early = held.current;
          held.current = [];
          for (const [name, data] of early) if (String(data[0]) === id) apply(name, data);
          if (cancelWanted.current) log.fire(App.CancelSearch(id));
        },
        (error) => {
          if (mine !== ticket.current) return;
          setState((current) => ({ ...current, running: false, error: errorMessage(error) }));
        },
      );
    },
    [apply, log, state.running],
  );

  const cancel = useCallback(() => {
    if (currentId.current !== null) log.fire(App.CancelSearch(currentId.current));
    else cancelWanted.current = true;
  }, [log]);

  return useMemo(() => ({ ...state, start, cancel }), [state, start, cancel]);
}
