// Keeps the unsaved text of the editor's tabs in the back end's care while it is typed,
// so that a page that stops (its process crashed) or a program that ends before the
// tabs were saved loses none of it: the back end stores it in the configuration folder,
// and the page, when it starts again, opens those tabs with that text.
//
// A change to a file's text is kept a short while after typing pauses, and at least
// every few seconds while typing goes on; at once when asked (`flushAll`: the window
// loses the keyboard or is asked to close). A file that is no longer unsaved (saved,
// reloaded from disk, its changes undone) or no longer open (its tab closed, which
// discards its changes) has its kept text dropped. One call per file is under way at a
// time, and the next carries the file's state as it is when that call goes out, so the
// back end never ends up with an older text than the page's last.

export const KEEP_DELAY_MS = 400;
export const KEEP_LONGEST_WAIT_MS = 2000;

// `documents` is the tabs' texts (documents.js); `keep(path, text)` and `drop(path)`
// return promises (the back end's calls); `onError(path, error)` hears of a failure to
// keep or drop, once until that file's next success.
export function createUnsavedKeeper(documents, { keep, drop, onError = () => {} }) {
  const kept = new Set(); // paths whose text the back end holds
  const failed = new Set(); // paths whose last call failed, already reported
  const entries = new Map(); // path -> { timer, firstChange, queued, chain }

  // The text to keep for `path`: null when it is not open or has nothing unsaved.
  const wanted = (path) => (documents.isDirty(path) ? documents.text(path) : null);

  function entryOf(path) {
    let entry = entries.get(path);
    if (!entry) {
      entry = { timer: null, firstChange: 0, queued: null, chain: Promise.resolve() };
      entries.set(path, entry);
    }
    return entry;
  }

  const succeeded = (path) => failed.delete(path);
  const reportFailure = (path, error) => {
    if (failed.has(path)) return;
    failed.add(path);
    onError(path, error);
  };

  // Tells the back end the file's state of this moment.
  function send(path) {
    const text = wanted(path);
    if (text !== null) {
      return keep(path, text).then(
        () => {
          kept.add(path);
          succeeded(path);
        },
        (error) => reportFailure(path, error),
      );
    }
    if (!kept.has(path)) return Promise.resolve();
    return drop(path).then(
      () => {
        kept.delete(path);
        succeeded(path);
      },
      (error) => reportFailure(path, error),
    );
  }

  // Sends the file's state once the call under way (if any) is through; resolves when
  // the back end has it. Flushes asked for before that send goes out share it.
  function flush(path) {
    const entry = entryOf(path);
    clearTimeout(entry.timer);
    entry.timer = null;
    if (!entry.queued) {
      const queued = entry.chain.then(() => {
        entry.queued = null;
        return send(path);
      });
      entry.queued = queued;
      entry.chain = queued.then(() => {
        // Nothing left to follow: the entry goes, so closed files leave nothing behind.
        if (entries.get(path) === entry && !entry.timer && !entry.queued && !kept.has(path)) entries.delete(path);
      });
    }
    return entry.queued;
  }

  function changed(path) {
    // A file opened or reloaded that was never kept has nothing to tell.
    if (!entries.has(path) && !kept.has(path) && wanted(path) === null) return;
    const entry = entryOf(path);
    const now = Date.now();
    if (!entry.timer) entry.firstChange = now;
    clearTimeout(entry.timer);
    const wait = Math.max(0, Math.min(KEEP_DELAY_MS, entry.firstChange + KEEP_LONGEST_WAIT_MS - now));
    entry.timer = setTimeout(() => {
      entry.timer = null;
      flush(path);
    }, wait);
  }

  const stop = documents.onChange(changed);

  return {
    // The back end holds text for `path` already (it was kept before the page started).
    adopt(path) {
      kept.add(path);
    },

    // Sends the state of `path` now; resolves once the back end has it.
    flush,

    // Sends every change still waiting, and resolves once the back end has every
    // file's state of this moment.
    flushAll() {
      return Promise.all([...entries.keys()].map((path) => flush(path))).then(() => undefined);
    },

    // Drops the kept text of every file (the user discarded every change), once the
    // calls under way are through; resolves when the back end has dropped them.
    dropAll() {
      const paths = new Set([...kept, ...entries.keys()]);
      return Promise.all(
        [...paths].map((path) => {
          const entry = entryOf(path);
          clearTimeout(entry.timer);
          entry.timer = null;
          const done = entry.chain.then(() =>
            drop(path).then(
              () => {
                kept.delete(path);
                succeeded(path);
              },
              (error) => reportFailure(path, error),
            ),
          );
          entry.chain = done;
          return done;
        }),
      ).then(() => undefined);
    },

    dispose() {
      stop();
      for (const entry of entries.values()) clearTimeout(entry.timer);
      entries.clear();
    },
  };
}
