// The editor tabs: which files are open, in strip order, and which one is active.
// A tab is { path, name, kind, size }; its text lives in the editor's models
// (documents.js) and is read from there when it is saved. `kind` is what the back end
// found the file to be: 'text' (edited and saved as it is), 'notUtf8' (shown read-only,
// never saved, so its bytes are never re-encoded) or 'binary' (not shown; no text).
//
// Closing the window asks the page first ("close_requested"): with no unsaved tab the
// page answers at once that the window may close; otherwise it says it is asking and
// puts the question (Save / Discard / Cancel) to the user, then answers.
//
// The unsaved text of every tab is kept in the back end's care as it is typed
// (unsavedKeeper.js), and sent at once before the page answers a close request or when
// the window loses the keyboard. When the page starts, and when it starts again because
// its process stopped, the tabs whose text was kept open again with that text, unsaved.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { App, EventsOn } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { createDocuments, isWithin, renamedPath } from './documents.js';
import { createUnsavedKeeper } from './unsavedKeeper.js';

// Takes the tab at `from` out of the list and puts it back at position `to` of the
// shortened list.
export function moveTab(tabs, from, to) {
  if (from === to || from < 0 || from >= tabs.length || to < 0 || to >= tabs.length) return tabs;
  const next = tabs.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// A reply of the editor's read as { kind, text, size }; anything unexpected counts as text.
export function editorFile(reply) {
  const kind = reply?.kind === 'binary' || reply?.kind === 'notUtf8' ? reply.kind : 'text';
  const text = kind !== 'binary' && typeof reply?.text === 'string' ? reply.text : '';
  const size = Number.isFinite(reply?.size) ? reply.size : 0;
  return { kind, text, size };
}

// Whether a tab may be edited and saved: only text the editor holds unchanged, and not
// a file opened read-only (a package's or the SDK's source reached from the code).
export const isEditable = (tab) => (tab?.kind ?? 'text') === 'text' && !tab?.readOnly;

// Tells the back end the page's answer to the window's close request.
function answerWindow(answer) {
  App.AnswerCloseRequest(answer).catch(() => {});
}

// How long the answer to a close request waits for the unsaved text to reach the back
// end: well within the window's wait for the answer, so that a back end slow to store
// it cannot make the page look silent.
export const KEEP_BEFORE_CLOSE_MS = 2000;

// Settles when `promise` does, or after `ms`, whichever comes first.
function within(promise, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    promise.then(done, done);
  });
}

// The last element of a path, whichever separator it uses.
const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// The notice the page shows when it was loaded again after its process stopped.
export const pageStoppedLine = (why) =>
  `[SYSTEM] The page stopped (${why || 'it stopped'}) and was loaded again; unsaved text was kept.\n`;

export function useTabs(log) {
  const [openTabs, setOpenTabs] = useState([]);
  const [activeTabPath, setActiveTabPath] = useState('');
  const [documents] = useState(createDocuments);
  const latestLog = useRef(log);
  latestLog.current = log;
  const [keeper] = useState(() =>
    createUnsavedKeeper(documents, {
      keep: (path, text) => App.KeepUnsavedText(path, text),
      drop: (path) => App.DropUnsavedText(path),
      onError: (path, error) =>
        latestLog.current.append(`[ERROR] The unsaved text of ${baseName(path)} could not be kept: ${errorMessage(error)}\n`),
    }),
  );
  // The path of a tab with unsaved text whose closing waits for the user's answer
  // (save, discard or keep it open); empty when no such question is asked.
  const [closePrompt, setClosePrompt] = useState('');
  // True while the window's close waits for the user's answer about unsaved tabs.
  const [windowClosePrompt, setWindowClosePrompt] = useState(false);
  // A place to show in a file once its tab is active: { path, line, column }. A new
  // object each time, so asking for the same place twice shows it twice.
  const [reveal, setReveal] = useState(null);
  // Paths whose read is under way, so a file clicked twice before its first read
  // completes is read once.
  const pendingReads = useRef(new Set());
  // The text each open file had on disk when it was last read or saved. A change
  // report whose text equals it (the page's own save coming back) changes nothing.
  const diskTexts = useRef(new Map());
  // Paths of tabs with unsaved text whose file changed on disk: their tab asks
  // whether to reload it or keep the text of the tab.
  const [changedOnDisk, setChangedOnDisk] = useState(() => new Map());
  // The latest tabs, for handlers that run outside a render (keys, replies).
  const latest = useRef({ openTabs, activeTabPath });
  latest.current = { openTabs, activeTabPath };

  useEffect(() => () => keeper.dispose(), [keeper]);
  useEffect(() => () => documents.dispose(), [documents]);

  // The page stopped and was loaded again: this is the new page, and it says so.
  useEffect(() => EventsOn('page_stopped', (why) => log.append(pageStoppedLine(String(why ?? '')))), [log]);

  // The window losing the keyboard, or the page going away, sends what waits at once.
  useEffect(() => {
    const flush = () => {
      keeper.flushAll();
    };
    window.addEventListener('blur', flush);
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('blur', flush);
      window.removeEventListener('pagehide', flush);
    };
  }, [keeper]);

  // Forgets what is known of `path` on disk and any question pending about it.
  const forgetDisk = useCallback((path) => {
    diskTexts.current.delete(path);
    setChangedOnDisk((paths) => {
      if (!paths.has(path)) return paths;
      const next = new Map(paths);
      next.delete(path);
      return next;
    });
  }, []);

  // Takes a file just read from disk into its open tab: the tab's kind follows the
  // file, and its text becomes the file's text (a binary file has none).
  const takeFromDisk = useCallback(
    (path, file) => {
      setOpenTabs((tabs) =>
        tabs.map((tab) =>
          tab.path === path && (tab.kind !== file.kind || tab.size !== file.size)
            ? { ...tab, kind: file.kind, size: file.size }
            : tab,
        ),
      );
      if (file.kind === 'binary') {
        documents.close(path);
        diskTexts.current.delete(path);
        return;
      }
      if (documents.text(path) === null) documents.open(path, file.text);
      else documents.reload(path, file.text);
      diskTexts.current.set(path, file.text);
    },
    [documents],
  );

  // Puts the file of `path` on disk into its tab.
  const reloadFromDisk = useCallback(
    (path) =>
      App.ReadFileForEditor(path).then(
        (reply) => {
          if (!latest.current.openTabs.some((tab) => tab.path === path)) return;
          forgetDisk(path);
          takeFromDisk(path, editorFile(reply));
        },
        (error) => log.append(`[ERROR] Reload failed: ${errorMessage(error)}\n`),
      ),
    [forgetDisk, takeFromDisk, log],
  );

  // Keeps the tab's text; the change on disk is noted so it is not asked about again.
  const keepMine = useCallback(
    (path) => {
      const seen = changedOnDisk.get(path);
      forgetDisk(path);
      if (seen !== undefined) diskTexts.current.set(path, seen);
    },
    [changedOnDisk, forgetDisk],
  );

  // A file open in a tab changed on disk: a tab without unsaved text takes the new
  // text; a tab with unsaved text asks first.
  useEffect(
    () =>
      EventsOn('file_changed', (changed) => {
        const path = String(changed ?? '');
        if (!latest.current.openTabs.some((tab) => tab.path === path)) return;
        App.ReadFileForEditor(path).then(
          (reply) => {
            const tab = latest.current.openTabs.find((candidate) => candidate.path === path);
            if (!tab) return;
            const file = editorFile(reply);
            if (file.kind === tab.kind && file.kind !== 'binary' && file.text === diskTexts.current.get(path)) return;
            if (!documents.isDirty(path)) takeFromDisk(path, file);
            else setChangedOnDisk((paths) => new Map(paths).set(path, file.text));
          },
          () => {},
        );
      }),
    [documents, takeFromDisk],
  );

  // Opens a file in a tab: an open tab of that path only becomes active; otherwise the
  // file is read and its tab added at the end of the strip. A failed read opens nothing
  // and prints the reason. `at` ({ line, column }, 1-based), when given, is where the
  // editor puts the cursor, with that line in the middle of the view. With `readOnly`
  // a newly opened tab is shown read-only and never saved.
  const openFileInTab = useCallback(
    (path, name, at = null, { readOnly = false } = {}) => {
      if (at) setReveal({ path, line: at.line, column: at.column });
      if (latest.current.openTabs.some((tab) => tab.path === path)) {
        setActiveTabPath(path);
        return;
      }
      const pending = pendingReads.current;
      if (pending.has(path)) return;
      pending.add(path);
      App.ReadFileForEditor(path).then(
        (reply) => {
          pending.delete(path);
          const file = editorFile(reply);
          if (file.kind !== 'binary') {
            diskTexts.current.set(path, file.text);
            documents.open(path, file.text);
          }
          const tab = { path, name, kind: file.kind, size: file.size, ...(readOnly ? { readOnly: true } : {}) };
          setOpenTabs((tabs) => (tabs.some((open) => open.path === path) ? tabs : [...tabs, tab]));
          setActiveTabPath(path);
        },
        (error) => {
          pending.delete(path);
          // A file the editor refuses (too large, not a regular file, unreadable) says why,
          // instead of a click that seems to do nothing.
          log.append(`[ERROR] ${errorMessage(error)}\n`);
        },
      );
    },
    [documents, log],
  );

  // Opens a text no file holds (`path` a name of the page's own) in a read-only tab, or
  // makes its open tab active; `at` as for openFileInTab.
  const openTextInTab = useCallback(
    (path, name, text, at = null) => {
      if (at) setReveal({ path, line: at.line, column: at.column });
      if (!latest.current.openTabs.some((tab) => tab.path === path)) {
        diskTexts.current.set(path, text);
        documents.open(path, text);
        const tab = { path, name, kind: 'text', size: text.length, readOnly: true };
        setOpenTabs((tabs) => (tabs.some((open) => open.path === path) ? tabs : [...tabs, tab]));
      }
      setActiveTabPath(path);
    },
    [documents],
  );

  // Opens again, unsaved, the tabs whose text the back end kept from before (the page
  // stopped, or the program ended, with them unsaved). A kept file that is open already
  // with text typed since keeps that text; one that no longer exists opens with the kept
  // text, to be saved anew; one whose kept text is what the disk holds opens saved.
  useEffect(() => {
    let live = true;
    const readDisk = (path) =>
      App.ReadFileForEditor(path).then(editorFile, () => ({ kind: 'text', text: '', size: 0 }));
    App.GetUnsavedTexts()
      .then((list) => {
        const kept = (Array.isArray(list) ? list : []).filter(
          (entry) => typeof entry?.path === 'string' && entry.path !== '' && typeof entry.text === 'string',
        );
        for (const { path } of kept) keeper.adopt(path);
        return Promise.all(kept.map((entry) => readDisk(entry.path).then((file) => ({ ...entry, file }))));
      })
      .then((found) => {
        if (!live) return;
        const added = [];
        const reopened = [];
        for (const { path, text, file } of found) {
          const open = latest.current.openTabs.some((tab) => tab.path === path);
          if (open && documents.isDirty(path)) continue;
          const disk = file.kind === 'binary' ? '' : file.text;
          diskTexts.current.set(path, disk);
          documents.open(path, disk);
          if (text === disk) {
            keeper.flush(path); // nothing unsaved after all: its kept copy goes
          } else {
            documents.restore(path, text);
            reopened.push(baseName(path));
          }
          if (!open) added.push({ path, name: baseName(path), kind: 'text', size: file.size });
        }
        if (added.length > 0) {
          setOpenTabs((tabs) => [...tabs, ...added.filter((tab) => !tabs.some((open) => open.path === tab.path))]);
          setActiveTabPath((active) => active || added[0].path);
        }
        if (reopened.length > 0)
          log.append(`[SYSTEM] Opened again with unsaved text kept from before: ${reopened.join(', ')}\n`);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [documents, keeper, log]);

  // Closes a tab and drops its unsaved text. The first remaining tab becomes active
  // when the closed one was.
  const closeTab = useCallback(
    (path) => {
      const remaining = latest.current.openTabs.filter((tab) => tab.path !== path);
      documents.close(path);
      forgetDisk(path);
      setOpenTabs(remaining);
      if (latest.current.activeTabPath === path) setActiveTabPath(remaining.length > 0 ? remaining[0].path : '');
    },
    [documents, forgetDisk],
  );

  const reorderTabs = useCallback((from, to) => setOpenTabs((tabs) => moveTab(tabs, from, to)), []);

  // Saves a tab with the text the editor shows at this moment. On success the tab
  // counts as saved up to that text (later typing keeps it unsaved) and the promise
  // resolves with true; a failure is printed and resolves with false. A file shown
  // read-only is never written.
  const saveTab = useCallback(
    (path, { manual = false } = {}) => {
      const tab = latest.current.openTabs.find((candidate) => candidate.path === path);
      if (!tab) return Promise.resolve(false);
      if (!isEditable(tab)) {
        log.append(`[SYSTEM] Not saved: ${tab.name} is shown read-only.\n`);
        return Promise.resolve(false);
      }
      const text = documents.text(tab.path) ?? '';
      const version = documents.version(tab.path);
      return App.SaveFile(tab.path, text).then(
        () => {
          documents.markSaved(tab.path, version, { manual });
          diskTexts.current.set(tab.path, text);
          log.append(`[SYSTEM] Saved: ${tab.name}\n`);
          return true;
        },
        (error) => {
          log.append(`[ERROR] Save failed: ${errorMessage(error)}\n`);
          return false;
        },
      );
    },
    [documents, log],
  );

  const saveActiveTab = useCallback(() => {
    saveTab(latest.current.activeTabPath, { manual: true });
  }, [saveTab]);

  // Closes a tab the way the user asks for it: at once when its text is saved,
  // otherwise after asking whether to save it first (answerClose).
  const requestClose = useCallback(
    (path) => {
      if (!latest.current.openTabs.some((tab) => tab.path === path)) return;
      if (documents.isDirty(path)) setClosePrompt(path);
      else closeTab(path);
    },
    [documents, closeTab],
  );

  // The answer to the close question: 'save' closes the tab once the save has
  // succeeded (a failed save keeps it open with its text), 'discard' closes it and
  // drops the text, anything else keeps it open.
  const answerClose = useCallback(
    (answer) => {
      const path = closePrompt;
      setClosePrompt('');
      if (!path) return;
      if (answer === 'discard') closeTab(path);
      else if (answer === 'save') {
        saveTab(path).then((ok) => {
          if (ok) closeTab(path);
        });
      }
    },
    [closePrompt, closeTab, saveTab],
  );

  // The window is asked to close: at once without unsaved tabs, else after asking.
  useEffect(
    () =>
      EventsOn('close_requested', () => {
        if (!latest.current.openTabs.some((tab) => documents.isDirty(tab.path))) {
          // A kept copy of text saved a moment ago goes before the window does.
          within(keeper.flushAll(), KEEP_BEFORE_CLOSE_MS).then(() => answerWindow('close'));
          return;
        }
        // The question may stay open for long: the text is kept as it is now.
        keeper.flushAll();
        answerWindow('asking');
        setWindowClosePrompt(true);
      }),
    [documents, keeper],
  );

  // The answer to the window's question: 'save' saves every unsaved tab, one after
  // another, and lets the window close only when all of them were saved (a failure is
  // printed and the window stays); 'discard' lets it close; anything else keeps it.
  const answerWindowClose = useCallback(
    (answer) => {
      setWindowClosePrompt(false);
      if (answer === 'discard') {
        within(keeper.dropAll(), KEEP_BEFORE_CLOSE_MS).then(() => answerWindow('close'));
        return;
      }
      if (answer !== 'save') {
        answerWindow('stay');
        return;
      }
      const unsaved = latest.current.openTabs.filter((tab) => documents.isDirty(tab.path));
      unsaved
        .reduce((all, tab) => all.then((ok) => saveTab(tab.path).then((saved) => ok && saved)), Promise.resolve(true))
        .then((ok) => {
          if (!ok) answerWindow('stay');
          else within(keeper.flushAll(), KEEP_BEFORE_CLOSE_MS).then(() => answerWindow('close'));
        });
    },
    [documents, keeper, saveTab],
  );

  // An entry was renamed on disk: the tabs of that file, or of files inside that
  // folder, follow it to the new path (and a renamed file's tab takes its new name),
  // so a later save writes the renamed file instead of bringing back the old one.
  const entryRenamed = useCallback(
    (from, newName) => {
      const follow = (path) => (isWithin(path, from) ? renamedPath(path, from, newName) : path);
      for (const tab of latest.current.openTabs) {
        if (!isWithin(tab.path, from)) continue;
        documents.move(tab.path, follow(tab.path));
        const disk = diskTexts.current.get(tab.path);
        forgetDisk(tab.path);
        if (disk !== undefined) diskTexts.current.set(follow(tab.path), disk);
      }
      setOpenTabs((tabs) =>
        tabs.map((tab) =>
          isWithin(tab.path, from)
            ? { ...tab, path: follow(tab.path), name: tab.path === from ? newName : tab.name }
            : tab,
        ),
      );
      setActiveTabPath((active) => follow(active));
    },
    [documents, forgetDisk],
  );

  // An entry was deleted: its tab and the tabs of files inside it close. The active
  // path stays as it was, so no tab shows active until another one is chosen.
  const entryDeleted = useCallback(
    (path) => {
      for (const tab of latest.current.openTabs) {
        if (!isWithin(tab.path, path)) continue;
        documents.close(tab.path);
        forgetDisk(tab.path);
      }
      setOpenTabs((tabs) => tabs.filter((tab) => !isWithin(tab.path, path)));
    },
    [documents, forgetDisk],
  );

  return useMemo(
    () => ({
      openTabs,
      activeTabPath,
      setActiveTabPath,
      documents,
      openFileInTab,
      openTextInTab,
      closeTab,
      requestClose,
      closePrompt,
      answerClose,
      windowClosePrompt,
      answerWindowClose,
      reorderTabs,
      saveActiveTab,
      entryRenamed,
      entryDeleted,
      changedOnDisk,
      reloadFromDisk,
      keepMine,
      reveal,
    }),
    [
      openTabs,
      activeTabPath,
      documents,
      openFileInTab,
      openTextInTab,
      closeTab,
      requestClose,
      closePrompt,
      answerClose,
      windowClosePrompt,
      answerWindowClose,
      reorderTabs,
      saveActiveTab,
      entryRenamed,
      entryDeleted,
      changedOnDisk,
      reloadFromDisk,
      keepMine,
      reveal,
    ],
  );
}
