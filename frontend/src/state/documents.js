// The text of every open file, kept in the code editor's own models: one model per
// tab, so the editor's undo history never crosses from one file into another, and
// nothing copies the text on each key press. Saving reads the model of the moment,
// so what is saved is exactly what the editor shows.
//
// The editor loads after the page's first render. Files opened before that keep
// their text here until the editor arrives and then get their models.

export function createDocuments() {
  const texts = new Map(); // path -> text, while the editor has not loaded yet
  const models = new Map(); // path -> editor model
  let monaco = null;

  const makeModel = (text) => monaco.editor.createModel(text, 'dart'); // Dart for every file

  return {
    // Adds the text of a newly opened file. A path already held keeps its text.
    open(path, text) {
      if (texts.has(path) || models.has(path)) return;
      if (monaco) models.set(path, makeModel(text));
      else texts.set(path, text);
    },

    // The file's current text, or null when no tab holds that path.
    text(path) {
      const model = models.get(path);
      if (model) return model.getValue();
      return texts.has(path) ? texts.get(path) : null;
    },

    // The editor model of a path, once the editor has loaded.
    model(path) {
      return models.get(path) ?? null;
    },

    // Moves the text of `from` to `to` (a file renamed on disk).
    move(from, to) {
      if (from === to) return;
      for (const store of [models, texts]) {
        if (!store.has(from)) continue;
        store.set(to, store.get(from));
        store.delete(from);
      }
    },

    // Forgets a path; its model is released.
    close(path) {
      models.get(path)?.dispose();
      models.delete(path);
      texts.delete(path);
    },

    // Called once the editor has loaded: every file opened so far gets its model.
    attach(editorNamespace) {
      if (monaco) return;
      monaco = editorNamespace;
      for (const [path, text] of texts) models.set(path, makeModel(text));
      texts.clear();
    },

    dispose() {
      for (const model of models.values()) model.dispose();
      models.clear();
      texts.clear();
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
