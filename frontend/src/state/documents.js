// The text of every open file, kept in the code editor's own models: one model per
// tab, so the editor's undo history never crosses from one file into another, and
// nothing copies the text on each key press. Saving reads the model of the moment,
// so what is saved is exactly what the editor shows.
//
// The editor loads after the page's first render. Files opened before that keep
// their text here until the editor arrives and then get their models.
//
// A file is unsaved when its model's alternative version id differs from the one
// noted when it was loaded or last saved; that id returns to the noted value when
// the edits are undone, so undoing back to the saved text clears the mark. Views
// watch one path each, so a key press wakes only the tab of the file typed in.
//
// Text kept from before (the page stopped, or the program ended, with the file unsaved)
// is put back over the file's text with `restore`: the file counts as unsaved until it
// is saved. Listeners of `onChange` hear of every path whose text or unsaved state may
// have changed, closed files included, so the keeper of unsaved text can follow them.

import { languageForFile } from '../languages.js';

export function createDocuments() {
  const texts = new Map(); // path -> text, while the editor has not loaded yet
  const restored = new Map(); // path -> text kept from before, while the editor has not loaded yet
  const models = new Map(); // path -> editor model
  const saved = new Map(); // path -> the model's alternative version id when last loaded or saved
  const subscriptions = new Map(); // path -> the model's content listener
  const watchers = new Map(); // path -> listeners told when the file's unsaved state may have changed
  const changeListeners = new Set(); // told the path of every change, of any file
  const modelListeners = new Set(); // told of models made, released, moved and saved
  const editorListeners = new Set(); // told of the editor once it shows the models
  let monaco = null;
  let view = null; // the editor that shows the models, once it has loaded

  const changed = (path) => {
    for (const listener of [...changeListeners]) listener(path);
  };

  const modelEvent = (...event) => {
    for (const listener of [...modelListeners]) listener(...event);
  };

  const notify = (path) => {
    for (const listener of [...(watchers.get(path) ?? [])]) listener();
    changed(path);
  };

  const addModel = (path, text) => {
    const model = monaco.editor.createModel(text, languageForFile(path));
    const entry = { path };
    models.set(path, model);
    saved.set(path, model.getAlternativeVersionId());
    subscriptions.set(path, { entry, handle: model.onDidChangeContent(() => notify(entry.path)) });
    if (restored.has(path)) {
      model.setValue(restored.get(path));
      restored.delete(path);
    }
    notify(path);
    modelEvent('open', path, model);
  };

  const dropModel = (path) => {
    if (models.has(path)) modelEvent('close', path, models.get(path));
    subscriptions.get(path)?.handle.dispose();
    subscriptions.delete(path);
    models.get(path)?.dispose();
    models.delete(path);
    saved.delete(path);
  };

  return {
    // Adds the text of a newly opened file. A path already held keeps its text.
    open(path, text) {
      if (texts.has(path) || models.has(path)) return;
      if (monaco) addModel(path, text);
      else texts.set(path, text);
    },

    // The file's current text, or null when no tab holds that path.
    text(path) {
      const model = models.get(path);
      if (model) return model.getValue();
      if (restored.has(path)) return restored.get(path);
      return texts.has(path) ? texts.get(path) : null;
    },

    // Puts `text`, kept from before, in place of the text of the open file `path`; the
    // file counts as unsaved until it is saved (or reloaded from disk).
    restore(path, text) {
      const model = models.get(path);
      if (model) {
        if (model.getValue() !== text) model.setValue(text);
        return;
      }
      if (!texts.has(path)) return;
      restored.set(path, text);
      notify(path);
    },

    // The editor model of a path, once the editor has loaded.
    model(path) {
      return models.get(path) ?? null;
    },

    // A marker of the file's text as it is now, for `markSaved` once a save of
    // that text has succeeded; null when no model holds the path.
    version(path) {
      return models.get(path)?.getAlternativeVersionId() ?? null;
    },

    // True when the file's text differs from what was last loaded or saved.
    isDirty(path) {
      const model = models.get(path);
      return model ? model.getAlternativeVersionId() !== saved.get(path) : restored.has(path);
    },

    // Notes that the text of `version` (from `version(path)`) is now on disk; `manual`
    // tells the listeners of 'saved' whether the user asked for this save outright.
    markSaved(path, version, { manual = false } = {}) {
      if (!models.has(path) && restored.has(path)) {
        // Saved before the editor loaded: nothing can have changed the restored text.
        texts.set(path, restored.get(path));
        restored.delete(path);
        notify(path);
        return;
      }
      if (!models.has(path) || version === null) return;
      saved.set(path, version);
      notify(path);
      modelEvent('saved', path, models.get(path), { manual });
    },

    // Calls `listener(kind, path, model)` when a file's model is made ('open'), released
    // ('close'), saved ('saved', with { manual } as a fourth argument) or moved ('move',
    // with the old path as a fourth argument); returns the function that stops it.
    onModel(listener) {
      modelListeners.add(listener);
      return () => modelListeners.delete(listener);
    },

    // The path of a model this list holds, or null.
    pathOf(model) {
      for (const [path, held] of models) if (held === model) return path;
      return null;
    },

    // Every [path, model] held.
    entries: () => [...models.entries()],

    // The editor's namespace once the editor has loaded, else null.
    editorNamespace: () => monaco,

    // Calls `listener` whenever the unsaved state of `path` may have changed; returns
    // the function that stops it.
    // Calls `listener(path)` whenever the text or the unsaved state of any file may have
    // changed, or a file was closed or moved away; returns the function that stops it.
    onChange(listener) {
      changeListeners.add(listener);
      return () => changeListeners.delete(listener);
    },

    watch(path, listener) {
      if (!watchers.has(path)) watchers.set(path, new Set());
      watchers.get(path).add(listener);
      return () => {
        const set = watchers.get(path);
        set?.delete(listener);
        if (set?.size === 0) watchers.delete(path);
      };
    },

    // Moves the text of `from` to `to` (a file renamed on disk); a model takes the
    // language of its new name.
    move(from, to) {
      if (from === to) return;
      const model = models.get(from);
      if (model && monaco && languageForFile(from) !== languageForFile(to)) {
        monaco.editor.setModelLanguage(model, languageForFile(to));
      }
      for (const store of [models, texts, restored, saved, subscriptions]) {
        if (!store.has(from)) continue;
        store.set(to, store.get(from));
        store.delete(from);
      }
      const subscription = subscriptions.get(to);
      if (subscription) subscription.entry.path = to;
      changed(from);
      notify(to);
      if (models.has(to)) modelEvent('move', to, models.get(to), from);
    },

    // Replaces the text of `path` with `text` read from disk; afterwards the file
    // counts as saved. When the editor shows that file, its cursor and scroll
    // position stay where they were as far as the new text allows.
    reload(path, text) {
      const model = models.get(path);
      if (!model) {
        if (texts.has(path)) texts.set(path, text);
        if (restored.delete(path)) notify(path);
        return;
      }
      if (model.getValue() !== text) {
        const shown = view && view.getModel() === model ? view : null;
        const position = shown?.getPosition() ?? null;
        const scrollTop = shown?.getScrollTop() ?? 0;
        model.setValue(text);
        if (shown) {
          if (position) shown.setPosition(model.validatePosition(position));
          shown.setScrollTop(scrollTop);
        }
      }
      saved.set(path, model.getAlternativeVersionId());
      notify(path);
    },

    // The editor that shows the models, so a reload can keep its cursor.
    showIn(editor) {
      view = editor;
      for (const listener of [...editorListeners]) listener(editor, monaco);
    },

    // Calls `listener(editor, monaco)` once the editor shows the models (at once when it
    // does already); returns the function that stops it.
    onEditor(listener) {
      editorListeners.add(listener);
      if (view && monaco) listener(view, monaco);
      return () => editorListeners.delete(listener);
    },

    // Forgets a path; its model is released.
    close(path) {
      const held = models.has(path) || texts.has(path);
      dropModel(path);
      texts.delete(path);
      restored.delete(path);
      if (held) changed(path);
    },

    // Called once the editor has loaded: every file opened so far gets its model.
    attach(editorNamespace) {
      if (monaco) return;
      monaco = editorNamespace;
      for (const [path, text] of texts) addModel(path, text);
      texts.clear();
    },

    dispose() {
      for (const path of [...models.keys()]) dropModel(path);
      texts.clear();
      restored.clear();
      watchers.clear();
      changeListeners.clear();
      modelListeners.clear();
      editorListeners.clear();
      view = null;
    },
  };
}

// The path separator a path uses: a backslash only when it has one and no slash.
function separatorOf(path) {
  return path.includes('/') || !path.includes('\\') ? '/' : '\\';
}

// True when `path` is `root` itself or lies inside the folder `root`.
export function isWithin(path, root) {
  if (path === root) return true;
  return path.startsWith(root.endsWith('/') || root.endsWith('\\') ? root : root + separatorOf(root));
}

// The path that `path` has after the entry `from` was renamed to `newName` in its
// folder; `path` may be `from` itself or lie inside it.
export function renamedPath(path, from, newName) {
  const cut = Math.max(from.lastIndexOf('/'), from.lastIndexOf('\\'));
  const to = cut < 0 ? newName : from.slice(0, cut + 1) + newName;
  return to + path.slice(from.length);
}

// The full path of `relative` (forward slashes) inside the folder `root`, written
// with the separator that `root` uses.
export function joinPath(root, relative) {
  const separator = separatorOf(root);
  const tail = separator === '/' ? relative : relative.replaceAll('/', separator);
  return root.endsWith(separator) ? root + tail : root + separator + tail;
}
