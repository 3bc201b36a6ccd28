import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { mounted, typeInEditor } from '@monaco-editor/react';
import { READY_LINE, Root } from './Root.jsx';
import { moveTab } from './EditorTabs.jsx';
import { handleStartCalls, logText, handleTextReads } from '../test/page.js';

const transport = window.__ketrilTransport;
const ROOT = '/p/app';
const NAMES = ['a.dart', 'b.yaml', 'c.json', 'd.md', 'e.txt'];
const TREE = {
  name: 'app',
  path: ROOT,
  isDir: true,
  children: [
    { name: 'lib', path: `${ROOT}/lib`, isDir: true, children: null },
    ...NAMES.map((name) => ({ name, path: `${ROOT}/${name}`, isDir: false, children: null })),
  ],
};

const textOf = (path) => `text of ${path.slice(ROOT.length + 1)}`;

async function renderProject(startCalls = {}, read = textOf) {
  handleStartCalls(startCalls);
  transport.handle('OpenFolderToDepth', TREE);
  transport.handle('GetProjectSummary', { name: 'app', hasPubspec: true });
  handleTextReads(read);
  const view = render(<Root />);
  const fileMenu = screen.getByText('File', { selector: '.menu-label' }).closest('.menu');
  fireEvent.click(within(fileMenu).getByText('Open Folder'));
  await waitFor(() => screen.getByText('a.dart', { selector: '.tree-name' }));
  return view;
}

const row = (name) => screen.getByText(name, { selector: '.tree-name' }).parentElement;
const tabNames = (c) => [...c.querySelectorAll('.tab-name')].map((t) => t.textContent);
const activeTab = (c) => c.querySelector('.tab.active .tab-name')?.textContent ?? null;
const editorText = () => screen.getByTestId('code-editor').textContent;
const tab = (c, name) => within(c.querySelector('.tab-container')).getByText(name).parentElement;

async function openTabs(container, names) {
  for (const name of names) {
    fireEvent.click(row(name));
    await waitFor(() => expect(activeTab(container)).toBe(name));
  }
}

describe('opening files', () => {
  it('reads a file once, activates an open tab without reading, and gives each file the language of its name', async () => {
    const { container } = await renderProject();
    fireEvent.click(row('b.yaml'));
    fireEvent.click(row('b.yaml')); // a second click before the read completes
    await waitFor(() => expect(activeTab(container)).toBe('b.yaml'));
    await waitFor(() => expect(editorText()).toBe('text of b.yaml')); // the editor mounts after its chunk loads
    expect(screen.getByTestId('code-editor').dataset.language).toBe('yaml');
    expect(screen.getByTestId('code-editor').dataset.theme).toBe('vs-dark');

    await openTabs(container, ['a.dart']);
    act(() => typeInEditor('edited a'));
    fireEvent.click(row('b.yaml'));
    expect(activeTab(container)).toBe('b.yaml');
    fireEvent.click(row('a.dart'));
    expect(editorText()).toBe('edited a');
    expect(screen.getByTestId('code-editor').dataset.language).toBe('dart');
    expect(transport.calls('ReadFileForEditor')).toEqual([[`${ROOT}/b.yaml`], [`${ROOT}/a.dart`]]);
    expect(tabNames(container)).toEqual(['b.yaml', 'a.dart']);
  });

  it('opens nothing when the read fails, and says why', async () => {
    const { container } = await renderProject();
    handleTextReads(() => {
      throw new Error('open /p/app/a.dart: permission denied');
    });
    fireEvent.click(row('a.dart'));
    await waitFor(() => expect(transport.calls('ReadFileForEditor')).toHaveLength(1));
    await act(async () => {});
    expect(tabNames(container)).toEqual([]);
    expect(await logText()).toBe(`${READY_LINE}[ERROR] open /p/app/a.dart: permission denied\n`);
  });

  it('opens a file row dropped on the editor area, but not a folder, other data or a drop on a tab', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart']);
    const node = (name) => JSON.stringify(TREE.children.find((child) => child.name === name));
    const drop = (target, data) =>
      fireEvent.drop(target, { dataTransfer: { getData: (type) => (type === 'fileData' ? data : '') } });

    drop(tab(container, 'a.dart'), node('c.json'));
    drop(screen.getByTestId('code-editor'), node('lib'));
    drop(screen.getByTestId('code-editor'), '');
    drop(screen.getByTestId('code-editor'), '{not json');
    await act(async () => {});
    expect(transport.calls('ReadFileForEditor')).toHaveLength(1);

    const area = container.querySelector('.editor-area');
    expect(fireEvent.dragOver(screen.getByTestId('code-editor'))).toBe(false); // drags are accepted
    drop(screen.getByTestId('code-editor'), node('d.md'));
    await waitFor(() => expect(activeTab(container)).toBe('d.md'));
    drop(area.querySelector('.tab-container'), node('d.md'));
    expect(tabNames(container)).toEqual(['a.dart', 'd.md']);
  });
});

describe('the editor\'s hidden input field', () => {
  it('holds the cursor\'s line only, and a screen reader\'s page while the reader mode is on', async () => {
    await renderProject();
    await waitFor(() => expect(mounted.current).not.toBeNull());
    const pageSize = () => mounted.current.getOption(3);
    expect(pageSize()).toBe(1);
    act(() => mounted.current.updateOptions({ accessibilitySupport: 'on' }));
    expect(pageSize()).toBe(10);
    act(() => mounted.current.updateOptions({ accessibilitySupport: 'off' }));
    expect(pageSize()).toBe(1);
  });
});

describe('closing and reordering tabs', () => {
  it.each([
    ['the active third of five makes the first active', 'c.json', 'c.json', 'a.dart'],
    ['an inactive tab leaves the active one', 'e.txt', 'b.yaml', 'e.txt'],
    ['the active first makes the new first active', 'a.dart', 'a.dart', 'b.yaml'],
  ])('closing %s', async (_case, active, closed, nowActive) => {
    const { container } = await renderProject();
    await openTabs(container, NAMES);
    fireEvent.click(tab(container, active));
    fireEvent.click(within(tab(container, closed)).getByText('×'));
    expect(tabNames(container)).toEqual(NAMES.filter((name) => name !== closed));
    expect(activeTab(container)).toBe(nowActive);
    expect(editorText()).toBe(`text of ${nowActive}`);
  });

  it('closing the only tab leaves an empty editor that keeps nothing typed, and nothing to save', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart']);
    fireEvent.click(within(tab(container, 'a.dart')).getByText('×'));
    expect(tabNames(container)).toEqual([]);
    expect(editorText()).toBe('');

    act(() => typeInEditor('stray text'));
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    expect(transport.calls('SaveFile')).toEqual([]);
    // Reopening reads the file again; the closed tab's edits are gone.
    await openTabs(container, ['a.dart']);
    expect(editorText()).toBe('text of a.dart');
  });

  it.each([
    [0, 2, ['B', 'C', 'A']],
    [2, 0, ['C', 'A', 'B']],
    [1, 2, ['A', 'C', 'B']],
    [1, 1, ['A', 'B', 'C']],
  ])('moving tab %i onto %i gives %j', (from, to, order) => {
    expect(moveTab(['A', 'B', 'C'], from, to)).toEqual(order);
  });

  it('reorders by dragging a tab onto another and leaves the active tab alone', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart', 'b.yaml', 'c.json']);
    fireEvent.dragStart(tab(container, 'a.dart'), { dataTransfer: {} });
    fireEvent.dragOver(tab(container, 'c.json'));
    fireEvent.drop(tab(container, 'c.json'), { dataTransfer: { getData: () => '' } });
    fireEvent.dragEnd(tab(container, 'a.dart'));
    expect(tabNames(container)).toEqual(['b.yaml', 'c.json', 'a.dart']);
    expect(activeTab(container)).toBe('c.json');

    // Once the drag has ended, a drop of something else on a tab changes nothing.
    fireEvent.drop(tab(container, 'b.yaml'), { dataTransfer: { getData: () => '' } });
    expect(tabNames(container)).toEqual(['b.yaml', 'c.json', 'a.dart']);
  });

  it('scrolls the strip sideways by the wheel distance', async () => {
    const { container } = await renderProject();
    const strip = container.querySelector('.tab-container');
    fireEvent.wheel(strip, { deltaY: 120 });
    fireEvent.wheel(strip, { deltaY: -20 });
    expect(strip.scrollLeft).toBe(100);
  });
});

describe('saving', () => {
  it('saves the edited text of the active tab every time, and reports a failure', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart', 'b.yaml']);
    act(() => typeInEditor('b: edited'));
    transport.handle('SaveFile', () => undefined);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    fireEvent.click(within(screen.getByText('File', { selector: '.menu-label' }).closest('.menu')).getByText('Save (Ctrl+S)'));
    await waitFor(async () => expect(await logText()).toBe(READY_LINE + '[SYSTEM] Saved: b.yaml\n'.repeat(2)));
    expect(transport.calls('SaveFile')).toEqual([
      [`${ROOT}/b.yaml`, 'b: edited'],
      [`${ROOT}/b.yaml`, 'b: edited'],
    ]);

    transport.handle('SaveFile', () => {
      throw new Error('open /p/app/b.yaml: read-only file system');
    });
    fireEvent.keyDown(window, { key: 's', metaKey: true });
    await waitFor(async () =>
      expect(await logText()).toBe(
        READY_LINE + '[SYSTEM] Saved: b.yaml\n'.repeat(2) + '[ERROR] Save failed: open /p/app/b.yaml: read-only file system\n',
      ),
    );
    // The text stays for another try; the other tab kept its own.
    expect(editorText()).toBe('b: edited');
    fireEvent.click(tab(container, 'a.dart'));
    expect(editorText()).toBe('text of a.dart');
  });
});

describe('unsaved tabs', () => {
  const dirtyTabs = (c) => [...c.querySelectorAll('.tab.dirty .tab-name')].map((t) => t.textContent);
  const dialog = () => document.querySelector('.unsaved-dialog');
  const key = (k, extra = {}) => fireEvent.keyDown(window, { key: k, ...extra });

  it('marks only the edited tab, and clears the mark once a save of that text succeeds', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart', 'b.yaml']);
    expect(dirtyTabs(container)).toEqual([]);
    act(() => typeInEditor('b: edited'));
    expect(dirtyTabs(container)).toEqual(['b.yaml']);

    transport.handle('SaveFile', () => {
      throw new Error('disk full');
    });
    key('s', { ctrlKey: true });
    await waitFor(() => expect(transport.calls('SaveFile')).toHaveLength(1));
    await act(async () => {});
    expect(dirtyTabs(container)).toEqual(['b.yaml']);

    transport.handle('SaveFile', () => undefined);
    key('s', { ctrlKey: true });
    await waitFor(() => expect(dirtyTabs(container)).toEqual([]));
    act(() => typeInEditor('b: edited again'));
    expect(dirtyTabs(container)).toEqual(['b.yaml']);
  });

  it('closes a saved tab at once with Ctrl+W and asks before closing an unsaved one', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart', 'b.yaml']);
    key('w', { ctrlKey: true });
    expect(tabNames(container)).toEqual(['a.dart']);
    expect(dialog()).toBeNull();

    act(() => typeInEditor('a: edited'));
    key('w', { ctrlKey: true });
    expect(dialog()).not.toBeNull();
    expect(tabNames(container)).toEqual(['a.dart']);
    key('Escape'); // Cancel keeps the tab and its text
    expect(dialog()).toBeNull();
    expect(tabNames(container)).toEqual(['a.dart']);
    expect(editorText()).toBe('a: edited');

    fireEvent.click(within(tab(container, 'a.dart')).getByText('×'));
    fireEvent.click(within(dialog()).getByText('Discard'));
    expect(tabNames(container)).toEqual([]);
    expect(transport.calls('SaveFile')).toEqual([]);
  });

  it('Enter saves and then closes; a failed save keeps the tab open with its text', async () => {
    const { container } = await renderProject();
    await openTabs(container, ['a.dart', 'c.json']);
    act(() => typeInEditor('{"edited": true}'));
    transport.handle('SaveFile', () => {
      throw new Error('read-only file system');
    });
    key('w', { ctrlKey: true });
    key('Enter');
    await waitFor(async () => expect(await logText()).toContain('[ERROR] Save failed: read-only file system'));
    expect(tabNames(container)).toEqual(['a.dart', 'c.json']);
    expect(editorText()).toBe('{"edited": true}');

    transport.handle('SaveFile', () => undefined);
    fireEvent.click(within(tab(container, 'c.json')).getByText('×'));
    fireEvent.click(within(dialog()).getByText('Save'));
    await waitFor(() => expect(tabNames(container)).toEqual(['a.dart']));
    expect(transport.calls('SaveFile')).toEqual([
      [`${ROOT}/c.json`, '{"edited": true}'],
      [`${ROOT}/c.json`, '{"edited": true}'],
    ]);
  });
});

describe('closing the window', () => {
  const dialog = () => document.querySelector('.unsaved-dialog');
  const requestClose = () => act(() => transport.emit('close_requested'));
  const answers = () => transport.calls('AnswerCloseRequest').map(([answer]) => answer);

  it('lets the window close at once without unsaved tabs, and asks first with them', async () => {
    const { container } = await renderProject();
    transport.handle('AnswerCloseRequest', () => undefined);
    await openTabs(container, ['a.dart', 'b.yaml']);
    requestClose();
    await waitFor(() => expect(answers()).toEqual(['close']));
    expect(dialog()).toBeNull();

    act(() => typeInEditor('b: edited'));
    requestClose();
    await waitFor(() => expect(answers()).toEqual(['close', 'asking']));
    expect(dialog().textContent).toContain('Save the changes to "b.yaml" before closing the window?');
    fireEvent.click(within(dialog()).getByText('Cancel'));
    await waitFor(() => expect(answers()).toEqual(['close', 'asking', 'stay']));
    expect(dialog()).toBeNull();
    expect(tabNames(container)).toEqual(['a.dart', 'b.yaml']);
    expect(editorText()).toBe('b: edited');

    // Asked again, Discard lets it close without saving.
    requestClose();
    await waitFor(() => expect(dialog()).not.toBeNull());
    fireEvent.click(within(dialog()).getByText('Discard'));
    await waitFor(() => expect(answers()).toEqual(['close', 'asking', 'stay', 'asking', 'close']));
    expect(transport.calls('SaveFile')).toEqual([]);
    // The text was kept while the question was open, and dropped, as discarded, before
    // the page let the window close.
    const order = transport.sent.map((call) => `${call.op} ${call.args[0] ?? ''}`.trim());
    expect(order).toContain(`KeepUnsavedText ${ROOT}/b.yaml`);
    expect(order.lastIndexOf(`DropUnsavedText ${ROOT}/b.yaml`)).toBeGreaterThan(order.lastIndexOf(`KeepUnsavedText ${ROOT}/b.yaml`));
    expect(order.lastIndexOf(`DropUnsavedText ${ROOT}/b.yaml`)).toBeLessThan(order.lastIndexOf('AnswerCloseRequest close'));
  });

  it('Save saves every unsaved tab and lets the window close only when all were saved', async () => {
    const { container } = await renderProject();
    transport.handle('AnswerCloseRequest', () => undefined);
    await openTabs(container, ['a.dart', 'b.yaml', 'c.json']);
    act(() => typeInEditor('{"c": 1}'));
    fireEvent.click(tab(container, 'a.dart'));
    act(() => typeInEditor('a edited'));
    transport.handle('SaveFile', (path) => {
      if (path.endsWith('c.json')) throw new Error('disk full');
    });
    requestClose();
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(dialog().textContent).toContain('Save the changes to 2 files ("a.dart", "c.json") before closing the window?');
    fireEvent.keyDown(window, { key: 'Enter' });
    await waitFor(() => expect(answers()).toEqual(['asking', 'stay']));
    expect(transport.calls('SaveFile')).toEqual([
      [`${ROOT}/a.dart`, 'a edited'],
      [`${ROOT}/c.json`, '{"c": 1}'],
    ]);
    expect(await logText()).toContain('[ERROR] Save failed: disk full');

    transport.handle('SaveFile', () => undefined);
    requestClose();
    await waitFor(() => expect(dialog().textContent).toContain('"c.json" before closing the window?'));
    fireEvent.click(within(dialog()).getByText('Save'));
    await waitFor(() => expect(answers()).toEqual(['asking', 'stay', 'asking', 'close']));
    expect(transport.calls('SaveFile')).toHaveLength(3);
  });
});

describe('unsaved text kept from before', () => {
  const dirtyTabs = (c) => [...c.querySelectorAll('.tab.dirty .tab-name')].map((t) => t.textContent);

  it('opens the kept tabs again, unsaved, and says why the page was loaded again', async () => {
    const { container } = await renderProject({
      unsaved: [
        { path: `${ROOT}/a.dart`, text: 'kept a' },
        { path: `${ROOT}/b.yaml`, text: 'text of b.yaml' }, // what the disk holds already
        { path: `${ROOT}/gone.dart`, text: 'kept gone' }, // the file is no longer there
        { path: '', text: 'no file' },
        { text: 'no path' },
      ],
    }, (path) => {
      if (path.endsWith('gone.dart')) throw new Error('no such file');
      return textOf(path);
    });
    await waitFor(() => expect(tabNames(container)).toEqual(['a.dart', 'b.yaml', 'gone.dart']));
    expect(activeTab(container)).toBe('a.dart');
    await waitFor(() => expect(editorText()).toBe('kept a'));
    expect(dirtyTabs(container)).toEqual(['a.dart', 'gone.dart']);
    expect(await logText()).toContain('[SYSTEM] Opened again with unsaved text kept from before: a.dart, gone.dart\n');
    // The copy of a text that turned out saved goes at once.
    await waitFor(() => expect(transport.calls('DropUnsavedText')).toEqual([[`${ROOT}/b.yaml`]]));

    act(() => transport.emit('page_stopped', 'it crashed'));
    expect(await logText()).toContain('[SYSTEM] The page stopped (it crashed) and was loaded again; unsaved text was kept.\n');

    // Saved, the tab is saved and its kept text goes; typed in, the text is kept anew.
    transport.handle('SaveFile', () => undefined);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(dirtyTabs(container)).toEqual(['gone.dart']));
    expect(transport.calls('SaveFile')).toEqual([[`${ROOT}/a.dart`, 'kept a']]);
    await waitFor(() => expect(transport.calls('DropUnsavedText')).toContainEqual([`${ROOT}/a.dart`]));
    act(() => typeInEditor('typed after'));
    await waitFor(() => expect(transport.calls('KeepUnsavedText')).toContainEqual([`${ROOT}/a.dart`, 'typed after']));
  });
});

describe('files that are not UTF-8 text', () => {
  const notice = (c, selector) => c.querySelector(selector)?.textContent ?? null;

  it('shows a binary file as a notice and a Latin-1 file read-only, and saves neither', async () => {
    const { container } = await renderProject();
    const disk = {
      [`${ROOT}/a.dart`]: { kind: 'binary', text: '', size: 2048 },
      [`${ROOT}/b.yaml`]: { kind: 'notUtf8', text: 'caf\u00e9', size: 4 },
      [`${ROOT}/c.json`]: { kind: 'text', text: '{}', size: 2 },
    };
    transport.handle('ReadFileForEditor', (path) => disk[path]);
    transport.handle('SaveFile', () => undefined);

    await openTabs(container, ['a.dart']);
    expect(notice(container, '.binary-notice')).toBe('Binary file, not shown (2.0 KiB).');
    expect(screen.getByTestId('code-editor').closest('.code-editor').hidden).toBe(true);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });

    await openTabs(container, ['b.yaml']);
    expect(notice(container, '.binary-notice')).toBeNull();
    expect(notice(container, '.read-only-notice')).toContain('Not UTF-8 text: shown read-only');
    await waitFor(() => expect(editorText()).toBe('caf\u00e9'));
    expect(mounted.current.props.options.readOnly).toBe(true);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    expect(transport.calls('SaveFile')).toEqual([]);
    expect(await logText()).toBe(
      READY_LINE + '[SYSTEM] Not saved: a.dart is shown read-only.\n[SYSTEM] Not saved: b.yaml is shown read-only.\n',
    );

    // A text tab is editable again; a binary file that becomes text shows its text.
    await openTabs(container, ['c.json']);
    expect(notice(container, '.read-only-notice')).toBeNull();
    expect(mounted.current.props.options.readOnly).toBe(false); // said outright: the editor merges options
    disk[`${ROOT}/a.dart`] = { kind: 'text', text: 'void main() {}', size: 14 };
    act(() => transport.emit('file_changed', `${ROOT}/a.dart`));
    fireEvent.click(tab(container, 'a.dart'));
    await waitFor(() => expect(editorText()).toBe('void main() {}'));
    expect(notice(container, '.binary-notice')).toBeNull();
  });
});

describe('files changed on disk', () => {
  const emit = (name, ...data) => act(() => transport.emit(name, ...data));
  const notice = (c) => c.querySelector('.disk-notice');
  const dirty = (c, name) => tab(c, name).classList.contains('dirty');

  it('reloads a tab without unsaved text in place and asks before replacing unsaved text', async () => {
    const disk = { [`${ROOT}/a.dart`]: 'one\ntwo\nthree', [`${ROOT}/b.yaml`]: 'b: 1' };
    const { container } = await renderProject();
    handleTextReads((path) => disk[path]);
    transport.handle('SaveFile', (path, text) => {
      disk[path] = text;
    });
    await openTabs(container, ['a.dart']);
    await waitFor(() => expect(editorText()).toBe('one\ntwo\nthree'));
    mounted.current.setPosition({ lineNumber: 3, column: 4 });
    mounted.current.setScrollTop(30);

    // Another program rewrites the file: the clean tab takes it, the cursor stays
    // (moved inside the shorter text).
    disk[`${ROOT}/a.dart`] = 'ONE\nTWO\nthr';
    emit('file_changed', `${ROOT}/a.dart`);
    await waitFor(() => expect(editorText()).toBe('ONE\nTWO\nthr'));
    expect(mounted.current.getPosition()).toEqual({ lineNumber: 3, column: 4 });
    expect(mounted.current.getScrollTop()).toBe(30);
    expect(dirty(container, 'a.dart')).toBe(false);
    expect(notice(container)).toBeNull();

    // The page's own save coming back asks nothing, even after more typing.
    await openTabs(container, ['b.yaml']);
    act(() => typeInEditor('b: 2'));
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(dirty(container, 'b.yaml')).toBe(false));
    act(() => typeInEditor('b: 3'));
    const reads = transport.calls('ReadFileForEditor').length;
    emit('file_changed', `${ROOT}/b.yaml`);
    await waitFor(() => expect(transport.calls('ReadFileForEditor')).toHaveLength(reads + 1));
    expect(notice(container)).toBeNull();

    // A real change under unsaved text: Keep mine keeps it and is not asked again
    // for the same change.
    disk[`${ROOT}/b.yaml`] = 'b: 9';
    emit('file_changed', `${ROOT}/b.yaml`);
    await waitFor(() => expect(notice(container)?.textContent).toContain('This file changed on disk.'));
    fireEvent.click(within(notice(container)).getByText('Keep mine'));
    expect(notice(container)).toBeNull();
    expect(editorText()).toBe('b: 3');
    emit('file_changed', `${ROOT}/b.yaml`);
    await waitFor(() => expect(transport.calls('ReadFileForEditor')).toHaveLength(reads + 3));
    expect(notice(container)).toBeNull();

    // The next change asks again; Reload takes the disk's text.
    disk[`${ROOT}/b.yaml`] = 'b: 10';
    emit('file_changed', `${ROOT}/b.yaml`);
    await waitFor(() => expect(notice(container)).not.toBeNull());
    fireEvent.click(within(notice(container)).getByText('Reload'));
    await waitFor(() => expect(editorText()).toBe('b: 10'));
    expect(notice(container)).toBeNull();
    expect(dirty(container, 'b.yaml')).toBe(false);

    // A file without a tab is not read.
    const before = transport.calls('ReadFileForEditor').length;
    emit('file_changed', `${ROOT}/c.json`);
    expect(transport.calls('ReadFileForEditor')).toHaveLength(before);
  });
});
