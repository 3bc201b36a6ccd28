import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDocuments } from './documents.js';
import { createUnsavedKeeper, KEEP_DELAY_MS, KEEP_LONGEST_WAIT_MS } from './unsavedKeeper.js';

// Just enough of the editor's models for the documents: text, a version that moves with
// every edit, and change listeners.
const fakeMonaco = {
  editor: {
    setModelLanguage() {},
    createModel(text) {
      const listeners = new Set();
      let version = 1;
      return {
        getValue: () => text,
        setValue(next) {
          text = next;
          version += 1;
          for (const listener of [...listeners]) listener();
        },
        getAlternativeVersionId: () => version,
        onDidChangeContent(listener) {
          listeners.add(listener);
          return { dispose: () => listeners.delete(listener) };
        },
        dispose() {},
      };
    },
  },
};

// A back end whose calls are settled by the test, in any order it likes; `log` lists
// the calls in the order they were made.
function fakeBackEnd() {
  const backEnd = { log: [], open: [], failNext: null };
  const call = (kind) => (path, text) => {
    backEnd.log.push(text === undefined ? [kind, path] : [kind, path, text]);
    return new Promise((resolve, reject) => {
      const failure = backEnd.failNext;
      backEnd.failNext = null;
      backEnd.open.push({ path, settle: () => (failure ? reject(failure) : resolve()) });
    });
  };
  backEnd.keep = call('keep');
  backEnd.drop = call('drop');
  // Settles every call under way, then lets their follow-ups run.
  backEnd.settleAll = async () => {
    for (;;) {
      await vi.advanceTimersByTimeAsync(0);
      if (backEnd.open.length === 0) return;
      for (const pending of backEnd.open.splice(0)) pending.settle();
    }
  };
  backEnd.outstanding = (path) => backEnd.open.filter((pending) => pending.path === path).length;
  return backEnd;
}

describe('the keeper of unsaved text', () => {
  let documents;
  let backEnd;
  let keeper;
  let errors;
  const edit = (path, text) => documents.model(path).setValue(text);

  beforeEach(() => {
    vi.useFakeTimers();
    documents = createDocuments();
    documents.attach(fakeMonaco);
    backEnd = fakeBackEnd();
    errors = [];
    keeper = createUnsavedKeeper(documents, {
      keep: backEnd.keep,
      drop: backEnd.drop,
      onError: (path, error) => errors.push([path, error.message]),
    });
  });

  afterEach(() => {
    keeper.dispose();
    vi.useRealTimers();
  });

  it('keeps the text once typing pauses, at least every few seconds while it goes on, and drops it once saved or closed', async () => {
    documents.open('/p/a.dart', 'disk a');
    documents.open('/p/b.dart', 'disk b');
    await vi.advanceTimersByTimeAsync(KEEP_LONGEST_WAIT_MS);
    expect(backEnd.log).toEqual([]); // files opened, nothing unsaved: nothing to tell

    edit('/p/a.dart', 'a1');
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS - 1);
    edit('/p/a.dart', 'a2');
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS - 1);
    expect(backEnd.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(backEnd.log).toEqual([['keep', '/p/a.dart', 'a2']]);
    await backEnd.settleAll();

    // Typing without a pause is kept all the same.
    backEnd.log = [];
    for (let at = 0; at < KEEP_LONGEST_WAIT_MS; at += KEEP_DELAY_MS / 2) {
      edit('/p/b.dart', `b at ${at}`);
      await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS / 2);
    }
    expect(backEnd.log).toEqual([['keep', '/p/b.dart', `b at ${KEEP_LONGEST_WAIT_MS - KEEP_DELAY_MS / 2}`]]);
    await backEnd.settleAll();

    // Saved, and closed (its changes discarded): both kept texts go.
    backEnd.log = [];
    documents.markSaved('/p/a.dart', documents.version('/p/a.dart'));
    documents.close('/p/b.dart');
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    expect(backEnd.log).toEqual([
      ['drop', '/p/a.dart'],
      ['drop', '/p/b.dart'],
    ]);
    await backEnd.settleAll();
    // Saved again with nothing kept: nothing to drop.
    backEnd.log = [];
    edit('/p/a.dart', 'a3');
    documents.markSaved('/p/a.dart', documents.version('/p/a.dart'));
    await vi.advanceTimersByTimeAsync(KEEP_LONGEST_WAIT_MS);
    expect(backEnd.log).toEqual([]);
  });

  it('has one call per file under way, and the back end ends with the last text', async () => {
    documents.open('/p/a.dart', 'disk');
    edit('/p/a.dart', 'one');
    keeper.flush('/p/a.dart');
    await vi.advanceTimersByTimeAsync(0); // the call goes out
    edit('/p/a.dart', 'two');
    keeper.flush('/p/a.dart');
    edit('/p/a.dart', 'three');
    const stored = keeper.flushAll();
    expect(backEnd.outstanding('/p/a.dart')).toBe(1);
    // The first call settles: the next carries the text of now, not the one in between.
    await backEnd.settleAll();
    await stored;
    expect(backEnd.log).toEqual([
      ['keep', '/p/a.dart', 'one'],
      ['keep', '/p/a.dart', 'three'],
    ]);

    // A drop asked for while a keep is under way goes after it, so the text does not
    // come back once the file was saved.
    backEnd.log = [];
    edit('/p/a.dart', 'four');
    keeper.flush('/p/a.dart');
    await vi.advanceTimersByTimeAsync(0);
    documents.markSaved('/p/a.dart', documents.version('/p/a.dart'));
    keeper.flush('/p/a.dart');
    expect(backEnd.log).toEqual([['keep', '/p/a.dart', 'four']]);
    await backEnd.settleAll();
    expect(backEnd.log).toEqual([
      ['keep', '/p/a.dart', 'four'],
      ['drop', '/p/a.dart'],
    ]);
  });

  it('follows a renamed file, drops everything when told, and reports a failure once', async () => {
    documents.open('/p/a.dart', 'disk');
    edit('/p/a.dart', 'typed');
    await keeperSettled();
    documents.move('/p/a.dart', '/p/renamed.dart');
    await vi.advanceTimersByTimeAsync(KEEP_DELAY_MS);
    await backEnd.settleAll();
    expect(backEnd.log.slice(1)).toEqual([
      ['drop', '/p/a.dart'],
      ['keep', '/p/renamed.dart', 'typed'],
    ]);

    // Kept before the page started: the keeper knows to drop it.
    backEnd.log = [];
    keeper.adopt('/p/old.dart');
    const dropped = keeper.dropAll();
    await backEnd.settleAll();
    await dropped;
    expect(backEnd.log.map(([kind, path]) => [kind, path]).sort()).toEqual([
      ['drop', '/p/old.dart'],
      ['drop', '/p/renamed.dart'],
    ]);

    backEnd.log = [];
    for (const text of ['x', 'y']) {
      backEnd.failNext = new Error('disk full');
      edit('/p/renamed.dart', text);
      await keeperSettled();
    }
    expect(errors).toEqual([['/p/renamed.dart', 'disk full']]);
    edit('/p/renamed.dart', 'z');
    await keeperSettled();
    backEnd.failNext = new Error('disk full again');
    edit('/p/renamed.dart', 'w');
    await keeperSettled();
    expect(errors).toEqual([
      ['/p/renamed.dart', 'disk full'],
      ['/p/renamed.dart', 'disk full again'],
    ]);
  });

  async function keeperSettled() {
    await vi.advanceTimersByTimeAsync(KEEP_LONGEST_WAIT_MS);
    await backEnd.settleAll();
  }
});
