// Debugging for the views: the session's state (debugSession.js) and its actions, tied
// to the tabs (files opened at a stop, breakpoints in the editor), the project (its
// breakpoints) and the language servers' problems (no reload of a file with errors);
// and the debugging keys.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { attachDebugEditor } from '../debug/editor.js';
import { createDebugSession } from './debugSession.js';
import { useProjectChange } from './useProjectChange.js';

const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export function useDebug(tabs, project, log, language) {
  const latest = useRef({ tabs, project, log });
  latest.current = { tabs, project, log };
  const [service] = useState(() =>
    createDebugSession({
      documents: tabs.documents,
      problems: language.problems,
      root: () => latest.current.project.currentProjectPath,
      activeFile: () => latest.current.tabs.activeTabPath ?? '',
      log: (text) => latest.current.log.append(text),
      openFile: (path, at, readOnly) => latest.current.tabs.openFileInTab(path, baseName(path), at, { readOnly }),
      openText: (path, name, text, at) => latest.current.tabs.openTextInTab(path, name, text, at),
    }),
  );

  useEffect(() => {
    service.start();
    let detach = null;
    const off = tabs.documents.onEditor((editor, monaco) => {
      detach?.();
      detach = attachDebugEditor(editor, monaco, { debug: service, pathOf: (model) => tabs.documents.pathOf(model) });
    });
    return () => {
      off();
      detach?.();
      service.dispose();
    };
  }, [service, tabs.documents]);

  const { currentProjectPath } = project;
  useProjectChange(currentProjectPath, service.projectChanged);

  const state = useSyncExternalStore(service.subscribe, service.snapshot);
  return { ...state, actions: service };
}

// The debugging keys, caught before the editor and the terminal see them. Only the
// starting keys act with no session; the others are left to the editor then.
export const DEBUG_KEYS = [
  // key, ctrl, shift, action, acts with no session
  ['F5', false, false, (debug) => debug.startDebugging(), true],
  ['F5', true, false, (debug) => debug.runWithoutDebugging(), true],
  ['F5', false, true, (debug) => debug.stop(), false],
  ['F5', true, true, (debug) => debug.restart(), false],
  ['F6', false, false, (debug) => debug.pause(), false],
  ['F10', false, false, (debug) => debug.stepOver(), false],
  ['F11', false, false, (debug) => debug.stepInto(), false],
  ['F11', false, true, (debug) => debug.stepOut(), false],
];

export function useDebugKeys(actions) {
  useEffect(() => {
    const onKeyDown = (event) => {
      if (event.altKey || document.querySelector('.modal-overlay')) return;
      const ctrl = event.ctrlKey || event.metaKey;
      const entry = DEBUG_KEYS.find(([key, withCtrl, withShift]) => key === event.key && withCtrl === ctrl && withShift === event.shiftKey);
      if (!entry || (!entry[4] && !actions.active())) return;
      event.preventDefault();
      event.stopPropagation();
      entry[3](actions);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [actions]);
}
