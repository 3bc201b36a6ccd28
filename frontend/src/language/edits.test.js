import { describe, expect, it, vi } from 'vitest';
import { applyTextEdits, narrowCompletionAnswer, pathToUri, toCompletionList, uriToPath } from './convert.js';
import { problemGroups, problemsText } from './problems.js';
import { applyWorkspaceEdit, editSummary } from './workspaceEdit.js';

const at = (line, character) => ({ line, character });
const edit = (from, to, newText) => ({ range: { start: from, end: to }, newText });

describe('text edits in UTF-16 units', () => {
  // 😀 is two units, 中 and 字 one each: on "a😀中b", 中 sits at 3 and b at 4.
  it.each([
    ['replaces a CJK character after an emoji', 'a😀中b\n', [edit(at(0, 3), at(0, 4), '字')], 'a😀字b\n'],
    ['inserts after the emoji', 'a😀中b', [edit(at(0, 3), at(0, 3), '!')], 'a😀!中b'],
    ['replaces the emoji itself', 'a😀中b', [edit(at(0, 1), at(0, 3), 'x')], 'ax中b'],
    ['applies edits given in any order, each to the text before them all', 'one\ntwo\n', [edit(at(1, 0), at(1, 3), '2'), edit(at(0, 0), at(0, 3), '1')], '1\n2\n'],
    ['keeps the order of two inserts at one place', 'x', [edit(at(0, 0), at(0, 0), 'a'), edit(at(0, 0), at(0, 0), 'b')], 'abx'],
    ['clamps a position past the line to its end, before \\r\\n', 'ab\r\ncd', [edit(at(0, 9), at(0, 9), '!')], 'ab!\r\ncd'],
    ['adds an import at the top', "void main() {}\n", [edit(at(0, 0), at(0, 0), "import 'x.dart';\n\n")], "import 'x.dart';\n\nvoid main() {}\n"],
  ])('%s', (_name, text, edits, expected) => {
    expect(applyTextEdits(text, edits)).toBe(expected);
  });

  it('refuses overlapping edits', () => {
    expect(() => applyTextEdits('abcdef', [edit(at(0, 0), at(0, 3), 'x'), edit(at(0, 2), at(0, 4), 'y')])).toThrow('overlap');
  });
});

describe('file addresses', () => {
  it.each([
    ['/p/app/lib/main.dart', 'file:///p/app/lib/main.dart'],
    ['/p/my app/lib/ü#1.dart', 'file:///p/my%20app/lib/%C3%BC%231.dart'],
    ['C:\\work\\app\\main.dart', 'file:///C:/work/app/main.dart'],
  ])('%s <-> %s', (path, uri) => {
    expect(pathToUri(path)).toBe(uri);
    expect(uriToPath(uri)).toBe(path);
  });

  it('has no path for other addresses', () => {
    expect(uriToPath('https://dart.dev')).toBeNull();
    expect(uriToPath('untitled:1')).toBeNull();
  });
});

describe('completion items', () => {
  const kinds = { Text: 18, Method: 0, Function: 1, Class: 5, Property: 9, Snippet: 27 };
  const word = { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 3 };

  it('keeps kinds, snippets, insert and replace ranges and the edits that add an import', () => {
    const { suggestions, incomplete } = toCompletionList(
      {
        isIncomplete: true,
        items: [
          {
            label: 'Padding',
            kind: 7,
            detail: 'package:flutter/widgets.dart',
            insertTextFormat: 2,
            textEdit: { insert: edit(at(0, 0), at(0, 2)).range, replace: edit(at(0, 0), at(0, 4)).range, newText: 'Padding(padding: ${1:padding})' },
            additionalTextEdits: [edit(at(0, 0), at(0, 0), "import 'package:flutter/widgets.dart';\n")],
            documentation: { kind: 'markdown', value: 'Insets its **child**.' },
          },
          { label: 'print', kind: 3 },
        ],
      },
      kinds,
      word,
    );
    expect(incomplete).toBe(true);
    expect(suggestions[0]).toMatchObject({
      label: 'Padding',
      kind: kinds.Class,
      insertText: 'Padding(padding: ${1:padding})',
      insertTextRules: 4,
      range: {
        insert: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 3 },
        replace: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 5 },
      },
      additionalTextEdits: [{ range: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 1 }, text: "import 'package:flutter/widgets.dart';\n" }],
      documentation: { value: 'Insets its **child**.' },
    });
    expect(suggestions[1]).toMatchObject({ label: 'print', kind: kinds.Function, insertText: 'print', insertTextRules: 0, range: word });
  });

  it('hands the editor at most a few of a long list: the matching ones, those starting with the word first, then by sort text', () => {
    const items = [
      { label: 'Widget', sortText: '9' }, // starts with the word, sorted last: still first
      { label: 'AWidget', sortText: '1' },
      { label: 'Padding', sortText: '0' }, // no "w", "i", "d" in order: dropped
      { label: 'WindowId', filterText: 'windowid', sortText: '2' }, // matched through its filter text, any case
      { label: 'Wide', sortText: '5' },
      { label: 'wid' }, // no sort text: its label sorts it
      { label: 'SliverWidget', sortText: '3' },
    ];
    const labels = (answer) => answer.items.map((item) => item.label);
    const short = { isIncomplete: false, items: items.slice(0, 3) };
    expect(narrowCompletionAnswer(short, 'Wid', 3)).toBe(short);
    const narrowed = narrowCompletionAnswer({ isIncomplete: false, itemDefaults: { insertTextFormat: 2 }, items }, 'Wid', 4);
    expect(labels(narrowed)).toEqual(['Wide', 'Widget', 'wid', 'AWidget']);
    expect(narrowed).toMatchObject({ isIncomplete: true, itemDefaults: { insertTextFormat: 2 } });
    expect(labels(narrowCompletionAnswer(items, '', 2))).toEqual(['Padding', 'AWidget']);
    expect(narrowCompletionAnswer(items, '', 2).isIncomplete).toBe(true);
  });
});

describe('workspace edits', () => {
  // A tab's model as the edit sees it: edits go through the editor, with undo stops.
  const openModel = (version = 1) => ({ pushStackElement: vi.fn(), pushEditOperations: vi.fn(), getVersionId: () => version });
  const change = (path, newText = 'renamed') => ({ [pathToUri(path)]: [edit(at(0, 0), at(0, 3), newText)] });

  function environment({ open = {}, disk = {} } = {}) {
    const saved = new Map();
    return {
      saved,
      root: () => '/p/app',
      model: (path) => open[path] ?? null,
      versionOf: () => 1,
      read: async (path) => {
        if (!(path in disk)) throw new Error('no such file');
        return disk[path];
      },
      save: async (path, text) => {
        saved.set(path, text);
      },
    };
  }

  it('edits an open tab through its model as one undoable step', async () => {
    const model = openModel();
    const env = environment({ open: { '/p/app/lib/a.dart': model } });
    const result = await applyWorkspaceEdit({ changes: change('/p/app/lib/a.dart') }, env);
    expect(result).toMatchObject({ applied: true, files: 1, edits: 1, written: 0 });
    expect(model.pushEditOperations).toHaveBeenCalledWith(
      [],
      [{ range: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 4 }, text: 'renamed' }],
      expect.any(Function),
    );
    expect(model.pushStackElement).toHaveBeenCalledTimes(2);
    expect(env.saved.size).toBe(0);
  });

  it('writes a file of the project that is not open through the save', async () => {
    const env = environment({ disk: { '/p/app/lib/b.dart': 'old name;\n' } });
    const result = await applyWorkspaceEdit({ documentChanges: [{ textDocument: { uri: pathToUri('/p/app/lib/b.dart'), version: null }, edits: change('/p/app/lib/b.dart')[pathToUri('/p/app/lib/b.dart')] }] }, env);
    expect(result).toMatchObject({ applied: true, files: 1, edits: 1, written: 1 });
    expect(env.saved.get('/p/app/lib/b.dart')).toBe('renamed name;\n');
  });

  it.each([
    ['a file outside the project that is not open', { changes: change('/elsewhere/x.dart') }, {}, 'outside the project and not open in a tab'],
    ['a file that cannot be read', { changes: change('/p/app/lib/gone.dart') }, {}, 'no such file'],
    ['an address that is not a file', { changes: { 'https://x/y.dart': [] , 'untitled:1': [edit(at(0, 0), at(0, 0), 'x')] } }, {}, 'is not a file'],
    ['an edit of a tab that changed since', { documentChanges: [{ textDocument: { uri: pathToUri('/p/app/lib/a.dart'), version: 7 }, edits: [edit(at(0, 0), at(0, 0), 'x')] }] }, { '/p/app/lib/a.dart': openModel() }, 'changed since'],
    ['a file operation', { documentChanges: [{ kind: 'create', uri: pathToUri('/p/app/lib/new.dart') }] }, {}, 'not supported'],
  ])('refuses %s before anything changes', async (_name, workspaceEdit, open, reason) => {
    const inside = openModel();
    const env = environment({ open: { ...open, '/p/app/lib/open.dart': inside }, disk: { '/p/app/lib/c.dart': 'abc' } });
    const together = { ...workspaceEdit };
    if (together.changes) together.changes = { ...together.changes, ...change('/p/app/lib/open.dart'), ...change('/p/app/lib/c.dart') };
    const result = await applyWorkspaceEdit(together, env);
    expect(result.applied).toBe(false);
    expect(result.failureReason).toContain(reason);
    expect(inside.pushEditOperations).not.toHaveBeenCalled();
    expect(env.saved.size).toBe(0);
  });

  it('edits a file outside the project when it is open in a tab', async () => {
    const model = openModel();
    const result = await applyWorkspaceEdit({ changes: change('/elsewhere/x.dart') }, environment({ open: { '/elsewhere/x.dart': model } }));
    expect(result.applied).toBe(true);
    expect(model.pushEditOperations).toHaveBeenCalled();
  });

  it.each([
    [{ files: 1, edits: 1, written: 0 }, '1 edit in 1 file'],
    [{ files: 3, edits: 7, written: 2 }, '7 edits in 3 files (2 written to disk)'],
  ])('sums up %o as "%s"', (result, text) => {
    expect(editSummary(result)).toBe(text);
  });
});

describe('problems', () => {
  it.each([
    [{ errors: 0, warnings: 0, infos: 0 }, 'No problems'],
    [{ errors: 1, warnings: 0, infos: 0 }, '1 error'],
    [{ errors: 2, warnings: 1, infos: 0 }, '2 errors, 1 warning'],
    [{ errors: 0, warnings: 3, infos: 1 }, '3 warnings, 1 info'],
  ])('counts %o as "%s"', (counts, text) => {
    expect(problemsText(counts)).toBe(text);
  });

  it('groups by file, files with errors first, the worst first inside a file', () => {
    const diagnostic = (severity, line, message) => ({ severity, message, range: { start: at(line, 2), end: at(line, 4) } });
    const groups = problemGroups([
      { language: 'dart', path: '/p/a.dart', diagnostics: [diagnostic(2, 1, 'unused')] },
      { language: 'dart', path: '/p/z.dart', diagnostics: [diagnostic(3, 0, 'style'), diagnostic(1, 9, 'late'), diagnostic(1, 4, 'early')] },
      { language: 'dart', path: '/p/b.dart', diagnostics: [] },
    ]);
    expect(groups.map((group) => [group.path, group.items.map((item) => `${item.severity}:${item.line}:${item.message}`)])).toEqual([
      ['/p/z.dart', ['1:5:early', '1:10:late', '3:1:style']],
      ['/p/a.dart', ['2:2:unused']],
    ]);
  });
});
