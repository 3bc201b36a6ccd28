// Applies a workspace edit from a language server (a rename, a fix, a server's own
// `workspace/applyEdit`). The rules:
// - a file open in a tab is edited through its editor model, as one undoable step;
// - a file not open is read, edited and written through the same atomic save as Ctrl+S;
// - a file outside the project is refused unless it is open in a tab;
// - anything refused refuses the whole edit before any file changes, and says why.
import { isWithin } from '../state/documents.js';
import { applyTextEdits, fromRange, uriToPath } from './convert.js';

// The edits of a workspace edit, per file, in order: [{ path, uri, version, edits }].
// Throws on what the client never declared it can do (creating, renaming or deleting
// files) and on addresses that are not files.
export function editsByFile(edit) {
  const files = new Map();
  const add = (uri, version, edits) => {
    const path = uriToPath(uri);
    if (path === null) throw new Error(`${uri} is not a file.`);
    let entry = files.get(path);
    if (!entry) {
      entry = { path, uri, version: null, edits: [] };
      files.set(path, entry);
    }
    if (version != null) entry.version = version;
    for (const one of edits ?? []) entry.edits.push(one);
  };
  if (Array.isArray(edit?.documentChanges)) {
    for (const change of edit.documentChanges) {
      if (change.kind) throw new Error(`File operations (${change.kind}) are not supported.`);
      add(change.textDocument?.uri, change.textDocument?.version, change.edits);
    }
  } else if (edit?.changes && typeof edit.changes === 'object') {
    for (const [uri, edits] of Object.entries(edit.changes)) add(uri, null, edits);
  }
  return [...files.values()].filter((entry) => entry.edits.length > 0);
}

// `env`: { root() the project folder ('' when none), model(path) the open tab's model or
// null, versionOf(path) the document version the server last heard of, read(path) ->
// Promise<text>, save(path, text) -> Promise }. Resolves with
// { applied, failureReason?, files, edits, written }.
export async function applyWorkspaceEdit(edit, env) {
  let files;
  try {
    files = editsByFile(edit);
  } catch (error) {
    return { applied: false, failureReason: error.message, files: 0, edits: 0, written: 0 };
  }
  const root = env.root();
  for (const file of files) {
    const model = env.model(file.path);
    if (!model && (root === '' || !isWithin(file.path, root))) {
      return refused(`${file.path} is outside the project and not open in a tab.`);
    }
    if (model && file.version != null && env.versionOf && file.version !== env.versionOf(file.path)) {
      return refused(`${file.path} changed since the server made the edit.`);
    }
  }
  // Files not open are read first, so that a file that cannot be read stops the edit
  // before the open tabs change.
  const closed = [];
  for (const file of files) {
    if (env.model(file.path)) continue;
    try {
      const text = await env.read(file.path);
      closed.push({ file, text: applyTextEdits(text, file.edits) });
    } catch (error) {
      return refused(`${file.path}: ${error?.message ?? error}`);
    }
  }
  let edits = 0;
  for (const file of files) {
    edits += file.edits.length;
    const model = env.model(file.path);
    if (!model) continue;
    const operations = file.edits.map((one) => ({ range: fromRange(one.range), text: one.newText ?? '' }));
    model.pushStackElement?.();
    model.pushEditOperations([], operations, () => null);
    model.pushStackElement?.();
  }
  let written = 0;
  for (const { file, text } of closed) {
    try {
      await env.save(file.path, text);
      written += 1;
    } catch (error) {
      return {
        applied: false,
        failureReason: `${file.path} could not be written: ${error?.message ?? error}`,
        files: files.length,
        edits,
        written,
      };
    }
  }
  return { applied: true, files: files.length, edits, written };
}

const refused = (failureReason) => ({ applied: false, failureReason, files: 0, edits: 0, written: 0 });

// "7 edits in 3 files (1 written to disk)".
export function editSummary({ files, edits, written }) {
  const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;
  const disk = written > 0 ? ` (${written} written to disk)` : '';
  return `${plural(edits, 'edit')} in ${plural(files, 'file')}${disk}`;
}
