import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { typeInEditor } from '@monaco-editor/react';
import { Root } from './Root.jsx';
import { contextMenuPosition, treeIcon } from './Explorer.jsx';
import { handleStartCalls, handleTextReads } from '../test/page.js';

const transport = window.__ketrilTransport;

const file = (dir, name) => ({ name, path: `${dir}/${name}`, isDir: false, children: null });
const folder = (dir, name, children) => ({ name, path: `${dir}/${name}`, isDir: true, children });

// A project whose lib folder is open and whose android folder holds so many files
// that drawing them while it is closed would show.
const BIG = 2000;
const ROOT = '/p/app';
const TREE = {
  name: 'app',
  path: ROOT,
  isDir: true,
  children: [
    folder(ROOT, 'android', Array.from({ length: BIG }, (_, i) => file(`${ROOT}/android`, `f${i}.kt`))),
    folder(ROOT, 'lib', [file(`${ROOT}/lib`, 'main.dart')]),
    file(ROOT, 'pubspec.yaml'),
  ],
};

function renderProject({ tree = TREE, refreshed = tree } = {}) {
  handleStartCalls();
  transport.handle('OpenFolderToDepth', tree);
  transport.handle('RefreshFolderToDepth', () => refreshed);
  transport.handle('GetProjectSummary', (path) => ({ name: 'app', path, hasPubspec: path === ROOT }));
  handleTextReads((path) => `// ${path}\n`);
  const view = render(<Root />);
  const fileMenu = screen.getByText('File', { selector: '.menu-label' }).closest('.menu');
  fireEvent.click(within(fileMenu).getByText('Open Folder'));
  return view;
}

const row = (name) => screen.getByText(name, { selector: '.tree-name' }).parentElement;
const rowNames = (container) => [...container.querySelectorAll('.tree-name')].map((n) => n.textContent);
const menuEntries = (container) =>
  [...container.querySelectorAll('.context-menu p')].map((p) => [p.textContent, p.querySelector('i').className]);

afterEach(() => vi.restoreAllMocks());

describe('icon rule', () => {
  it.each([
    ['lib', true, true, 'fa-folder-open', 'icon-folder'],
    ['lib', true, false, 'fa-folder', 'icon-folder'],
    ['main.dart', true, false, 'fa-folder', 'icon-folder'],
    ['Pubspec.YAML', false, false, 'fa-feather', 'icon-flutter'],
    ['pubspec.yml', false, false, 'fa-feather', 'icon-flutter'],
    ['pubspec.lock', false, false, 'fa-lock', 'icon-lock'],
    ['analysis_options.yaml', false, false, 'fa-list-check', 'icon-config'],
    ['Firebase.json', false, false, 'fa-fire', 'icon-fire'],
    ['AndroidManifest.xml', false, false, 'fa-robot', 'icon-android'],
    ['app.test.dart', false, false, 'fa-d', 'icon-dart'],
    ['ci.yml', false, false, 'fa-sliders', 'icon-config'],
    ['package.json', false, false, 'fa-code', 'icon-json'],
    ['README.markdown', false, false, 'fa-book-open', 'icon-doc'],
    ['logo.SVG', false, false, 'fa-image', 'icon-image'],
    ['gradle.properties', false, false, 'fa-robot', 'icon-android'],
    ['MainActivity.kt', false, false, 'fa-mug-hot', 'icon-java'],
    ['AppDelegate.h', false, false, 'fa-mobile-screen', 'icon-ios'],
    ['index.tsx', false, false, 'fa-globe', 'icon-web'],
    ['.gitignore', false, false, 'fa-file-lines', 'icon-file'],
    ['Makefile', false, false, 'fa-file-lines', 'icon-file'],
    ['archive.', false, false, 'fa-file-lines', 'icon-file'],
    ['constructor', false, false, 'fa-file-lines', 'icon-file'],
  ])('%s (folder %s, open %s) gets %s %s', (name, isDir, isOpen, icon, colour) => {
    expect(treeIcon(name, isDir, isOpen)).toEqual([icon, colour]);
  });
});

describe('tree', () => {
  it('says no project is open until a folder is opened', () => {
    transport.handle('OpenFolderToDepth', null);
    const { container } = render(<Root />);
    expect(container.querySelector('.tree-box').textContent).toBe('No Project Open');
  });

  it('draws the open root, keeps closed folders empty, and flips folders on click', async () => {
    const { container } = renderProject();
    await waitFor(() => expect(rowNames(container)).toEqual(['app', 'android', 'lib', 'pubspec.yaml']));
    expect(container.querySelectorAll('.folder')).toHaveLength(3);
    expect(row('pubspec.yaml').querySelector('i').className).toBe('fas fa-feather tree-icon icon-flutter');
    expect(row('app').querySelector('i').classList.contains('fa-folder-open')).toBe(true);

    fireEvent.click(row('lib'));
    expect(rowNames(container)).toEqual(['app', 'android', 'lib', 'main.dart', 'pubspec.yaml']);
    expect(row('lib').querySelector('i').classList.contains('fa-folder-open')).toBe(true);
    fireEvent.click(row('lib'));
    expect(rowNames(container)).toEqual(['app', 'android', 'lib', 'pubspec.yaml']);

    // Nothing inside a closed folder is drawn, however many entries it holds; once
    // open, a big folder fills in over a few frames.
    expect(container.querySelectorAll('.file')).toHaveLength(1);
    fireEvent.click(row('android'));
    expect(container.querySelectorAll('.file').length).toBeLessThan(BIG);
    await waitFor(() => expect(container.querySelectorAll('.file')).toHaveLength(BIG + 1), { timeout: 20000 });
    expect(rowNames(container).slice(0, 3)).toEqual(['app', 'android', 'f0.kt']);
    fireEvent.click(row('android'));
    fireEvent.click(row('app'));
    expect(rowNames(container)).toEqual(['app']);
  });

  it('opens a clicked file in a tab and marks its row', async () => {
    const { container } = renderProject();
    await waitFor(() => row('pubspec.yaml'));
    fireEvent.click(row('pubspec.yaml'));
    await waitFor(() => expect(container.querySelector('.tab.active')?.textContent).toBe('pubspec.yaml×'));
    expect(transport.calls('ReadFileForEditor')).toEqual([[`${ROOT}/pubspec.yaml`]]);
    expect(row('pubspec.yaml').style.background).toBe('rgb(51, 51, 51)');
    expect(row('app').style.background).toBe('transparent');
  });

  it('lets file rows, not folder rows, carry their node as drag data', async () => {
    renderProject();
    await waitFor(() => row('pubspec.yaml'));
    expect(row('lib').getAttribute('draggable')).toBe('false');
    const data = {};
    fireEvent.dragStart(row('pubspec.yaml'), { dataTransfer: { setData: (type, value) => (data[type] = value) } });
    expect(JSON.parse(data.fileData)).toEqual(file(ROOT, 'pubspec.yaml'));
  });
});

describe('context menu', () => {
  it.each([
    // x, y, folder?, window width, height -> placed at
    [500, 300, true, 1000, 800, 500, 300],
    [900, 300, true, 1000, 800, 740, 300],
    [840, 640, true, 1000, 800, 840, 640],
    [500, 750, false, 1000, 800, 500, 650],
    [500, 700, false, 1000, 800, 500, 700],
    [950, 790, true, 1000, 800, 790, 630],
  ])('a right-click at %i,%i (folder %s) in %ix%i opens at %i,%i', (x, y, isDir, w, h, left, top) => {
    expect(contextMenuPosition(x, y, isDir, w, h)).toEqual({ x: left, y: top });
  });

  it('offers all four entries on folders and the root, two on files, and hides on a click', async () => {
    const { container } = renderProject();
    await waitFor(() => row('pubspec.yaml'));
    const event = fireEvent.contextMenu(row('app'), { clientX: 20, clientY: 30 });
    expect(event).toBe(false); // the web view's own menu is suppressed
    expect(menuEntries(container)).toEqual([
      [' New File', 'fas fa-file-plus'],
      [' New Folder', 'fas fa-folder-plus'],
      [' Rename', 'fas fa-edit'],
      [' Delete', 'fas fa-trash'],
    ]);

    fireEvent.contextMenu(row('pubspec.yaml'));
    expect(menuEntries(container).map(([label]) => label)).toEqual([' Rename', ' Delete']);
    fireEvent.click(document.body);
    expect(container.querySelector('.context-menu')).toBeNull();
  });

  it('asks for new entries in the page dialog and creates them with the name exactly as typed', async () => {
    const refreshed = { ...TREE, children: [...TREE.children, file(ROOT, 'new.dart')] };
    const { container } = renderProject({ refreshed });
    await waitFor(() => row('lib'));
    const prompt = vi.spyOn(window, 'prompt');
    transport.handle('CreateNewFile', () => undefined);
    transport.handle('CreateNewFolder', () => {
      throw new Error('mkdir a/b: file exists');
    });
    const summaries = transport.calls('GetProjectSummary').length;
    const dialog = () => container.querySelector('.dialog-box');
    // Chooses the entry, types the answer and ends the dialog with a key.
    const answer = (name, entry, text, key) => {
      fireEvent.contextMenu(row(name));
      fireEvent.click(within(container.querySelector('.context-menu')).getByText(entry, { exact: false }));
      expect(container.querySelector('.context-menu')).toBeNull();
      const input = dialog().querySelector('.ide-input');
      expect(document.activeElement).toBe(input);
      fireEvent.change(input, { target: { value: text } });
      fireEvent.keyDown(input, { key });
      expect(dialog()).toBeNull();
    };

    answer('lib', 'New File', 'ignored.dart', 'Escape');
    answer('lib', 'New File', '', 'Enter');
    answer('lib', 'New File', '  ', 'Enter');
    answer('app', 'New Folder', 'a/b', 'Enter');
    fireEvent.contextMenu(row('app'));
    fireEvent.click(within(container.querySelector('.context-menu')).getByText('New Folder', { exact: false }));
    expect(dialog().querySelector('h3').textContent).toBe('NEW FOLDER');
    expect(dialog().querySelector('.dialog-text').textContent).toBe('Folder Name:');
    fireEvent.click(within(dialog()).getByText('Cancel'));

    expect(prompt).not.toHaveBeenCalled();
    expect(transport.calls('CreateNewFile')).toEqual([[`${ROOT}/lib`, '  ']]);
    expect(transport.calls('CreateNewFolder')).toEqual([[ROOT, 'a/b']]);
    await waitFor(() => expect(row('new.dart')).toBeTruthy());
    expect(transport.calls('RefreshFolderToDepth')).toEqual([[ROOT, '2']]);
    expect(transport.calls('GetProjectSummary').length).toBe(summaries + 1);
  });
});

describe('rename and delete dialog', () => {
  const openDialog = async (container, name, entry) => {
    await waitFor(() => row(name));
    fireEvent.contextMenu(row(name));
    fireEvent.click(within(container.querySelector('.context-menu')).getByText(entry, { exact: false }));
    return container.querySelector('.dialog-box');
  };

  it('renames with the typed name, closes at once and refreshes the tree', async () => {
    const { container } = renderProject();
    transport.handle('RenameItem', () => undefined);
    const dialog = await openDialog(container, 'pubspec.yaml', 'Rename');
    expect(container.querySelector('.context-menu')).toBeNull();
    expect(dialog.querySelector('h3').textContent).toBe('RENAME');
    expect(dialog.querySelector('h3').className).toBe('rainbow-text');
    expect(dialog.querySelector('.dialog-text').textContent).toBe('Rename "pubspec.yaml":');
    const input = dialog.querySelector('.ide-input');
    expect(input.value).toBe('pubspec.yaml');
    expect(document.activeElement).toBe(input);

    fireEvent.change(input, { target: { value: '' } });
    fireEvent.click(within(dialog).getByText('Confirm'));
    expect(container.querySelector('.dialog-box')).toBeNull();
    expect(transport.calls('RenameItem')).toEqual([[`${ROOT}/pubspec.yaml`, '']]);
    await waitFor(() => expect(transport.calls('RefreshFolderToDepth')).toEqual([[ROOT, '2']]));

    const again = await openDialog(container, 'lib', 'Rename');
    fireEvent.click(within(again).getByText('Cancel'));
    expect(container.querySelector('.dialog-box')).toBeNull();
    expect(transport.calls('RenameItem')).toHaveLength(1);
  });

  const tabs = (container) =>
    [...container.querySelectorAll('.tab')].map((t) => [t.querySelector('.tab-name').textContent, t.title]);

  it('deleting closes the tabs of the entry and of every file inside it, even when the deletion fails', async () => {
    const { container } = renderProject();
    transport.handle('DeleteItem', () => {
      throw new Error('remove: permission denied');
    });
    await waitFor(() => row('lib'));
    fireEvent.click(row('lib'));
    fireEvent.click(row('main.dart'));
    await waitFor(() => expect(container.querySelectorAll('.tab')).toHaveLength(1));
    fireEvent.click(row('pubspec.yaml'));
    await waitFor(() => expect(container.querySelectorAll('.tab')).toHaveLength(2));

    let dialog = await openDialog(container, 'lib', 'Delete');
    expect(dialog.querySelector('h3').textContent).toBe('DELETE');
    expect(dialog.querySelector('.dialog-text').textContent).toBe('Delete "lib"?');
    expect(dialog.querySelector('.ide-input')).toBeNull();
    fireEvent.click(within(dialog).getByText('Confirm'));
    expect(tabs(container)).toEqual([['pubspec.yaml', `${ROOT}/pubspec.yaml`]]);

    dialog = await openDialog(container, 'pubspec.yaml', 'Delete');
    fireEvent.click(within(dialog).getByText('Confirm'));
    expect(tabs(container)).toEqual([]);
    expect(transport.calls('DeleteItem')).toEqual([[`${ROOT}/lib`], [`${ROOT}/pubspec.yaml`]]);
    await act(async () => {});
    expect(transport.calls('RefreshFolderToDepth')).toEqual([]);
  });

  it('a renamed file or folder takes its open tabs along, so a save writes the renamed file', async () => {
    const { container } = renderProject();
    await waitFor(() => row('lib'));
    fireEvent.click(row('lib'));
    fireEvent.click(row('main.dart'));
    await waitFor(() => expect(container.querySelectorAll('.tab')).toHaveLength(1));
    act(() => typeInEditor('void main() {}'));
    transport.handle('SaveFile', () => undefined);

    const rename = async (name, newName) => {
      const dialog = await openDialog(container, name, 'Rename');
      fireEvent.change(dialog.querySelector('.ide-input'), { target: { value: newName } });
      fireEvent.click(within(dialog).getByText('Confirm'));
    };

    transport.handle('RenameItem', () => {
      throw new Error('rename: file exists');
    });
    await rename('main.dart', 'taken.dart');
    await waitFor(() => expect(transport.calls('RenameItem')).toHaveLength(1));
    await act(async () => {});
    expect(tabs(container)).toEqual([['main.dart', `${ROOT}/lib/main.dart`]]);

    transport.handle('RenameItem', () => undefined);
    await rename('main.dart', 'app.dart');
    await waitFor(() => expect(tabs(container)).toEqual([['app.dart', `${ROOT}/lib/app.dart`]]));
    await rename('lib', 'src');
    await waitFor(() => expect(tabs(container)).toEqual([['app.dart', `${ROOT}/src/app.dart`]]));
    expect(container.querySelector('.tab.active')).not.toBeNull();

    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(transport.calls('SaveFile')).toEqual([[`${ROOT}/src/app.dart`, 'void main() {}']]));
  });

  it('keeps the old tree when the root itself is gone, and the card falls back', async () => {
    const { container } = renderProject({ refreshed: null });
    transport.handle('DeleteItem', () => undefined);
    const dialog = await openDialog(container, 'app', 'Delete');
    transport.handle('GetProjectSummary', (path) => ({ name: '', path, hasPubspec: false }));
    fireEvent.click(within(dialog).getByText('Confirm'));
    await waitFor(() => expect(transport.calls('RefreshFolderToDepth')).toEqual([[ROOT, '2']]));
    await waitFor(() => expect(container.querySelector('.project-name').textContent).toBe('No Flutter Project'));
    expect(rowNames(container)).toEqual(['app', 'android', 'lib', 'pubspec.yaml']);
  });
});

describe('following the disk', () => {
  const emit = (name, ...data) => act(() => transport.emit(name, ...data));
  const listed = (node) => ({ ...node, children: null });

  it('lists changed folders that the tree holds again and merges them in place', async () => {
    const { container } = renderProject();
    await waitFor(() => row('lib'));
    fireEvent.click(row('lib'));
    const listings = {
      [`${ROOT}/lib`]: [file(`${ROOT}/lib`, 'app.dart'), file(`${ROOT}/lib`, 'main.dart')],
      // android is gone and tools is new.
      [ROOT]: [listed(folder(ROOT, 'lib')), folder(ROOT, 'tools', null), file(ROOT, 'pubspec.yaml')],
      [`${ROOT}/tools`]: [file(`${ROOT}/tools`, 'gen.dart')],
    };
    transport.handle('ListFolder', (path) => listings[path]);
    const box = container.querySelector('.tree-box');
    box.scrollTop = 40;
    const libRow = row('lib');

    emit('tree_changed', [`${ROOT}/lib`, '/elsewhere', `${ROOT}/lib/main.dart`, `${ROOT}/lib`]);
    await waitFor(() => expect(rowNames(container)).toEqual(['app', 'android', 'lib', 'app.dart', 'main.dart', 'pubspec.yaml']));
    expect(transport.calls('ListFolder')).toEqual([[`${ROOT}/lib`]]);

    emit('tree_changed', [ROOT]);
    await waitFor(() => expect(rowNames(container)).toEqual(['app', 'lib', 'app.dart', 'main.dart', 'tools', 'pubspec.yaml']));
    // The rows that stay are the same elements: the box keeps its scroll position.
    expect(row('lib')).toBe(libRow);
    expect(container.querySelector('.tree-box')).toBe(box);
    expect(box.scrollTop).toBe(40);

    // A folder that arrived through a listing is read when it opens.
    fireEvent.click(row('tools'));
    await waitFor(() => expect(rowNames(container)).toContain('gen.dart'));
    expect(transport.calls('ListFolder').at(-1)).toEqual([`${ROOT}/tools`]);
    expect(transport.calls('RefreshFolderToDepth')).toEqual([]);
  });

  it('loads a project the back end opened, as after Open Folder', async () => {
    handleStartCalls();
    transport.handle('RefreshFolderToDepth', () => TREE);
    transport.handle('GetProjectSummary', (path) => ({ name: 'app', path, hasPubspec: true }));
    const { container } = render(<Root />);
    emit('project_opened', ROOT);
    await waitFor(() => expect(rowNames(container)).toEqual(['app', 'android', 'lib', 'pubspec.yaml']));
    expect(transport.calls('RefreshFolderToDepth')).toEqual([[ROOT, '2']]);
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toEqual([[ROOT]]));
  });
});

describe('a tree read level by level', () => {
  // As the back end sends it two levels deep: lib's src below that level and a link
  // are unread; the empty folder is read and has nothing.
  const LAZY = {
    name: 'app',
    path: ROOT,
    isDir: true,
    children: [
      folder(ROOT, 'empty', null),
      folder(ROOT, 'lib', [file(`${ROOT}/lib`, 'main.dart'), { ...folder(`${ROOT}/lib`, 'src', null), unread: true }]),
      { ...folder(ROOT, 'out', null), unread: true },
    ],
  };
  const SRC = `${ROOT}/lib/src`;
  // Answers the oldest ListFolder call not answered yet.
  const answered = new Set();
  const answerListing = (reply) =>
    act(() => {
      const call = transport.sent.find((sent) => sent.op === 'ListFolder' && !answered.has(sent.id));
      answered.add(call.id);
      transport.deliver([reply instanceof Error
        ? { k: 'r', id: call.id, ok: false, err: reply.message }
        : { k: 'r', id: call.id, ok: true, v: reply }]);
    });
  const loading = (name) => row(name).querySelector('.tree-loading');

  it('reads an unread folder when it opens, with a mark meanwhile, and never an empty one', async () => {
    const { container } = renderProject({ tree: LAZY });
    await waitFor(() => row('lib'));
    fireEvent.click(row('empty'));
    fireEvent.click(row('lib'));
    expect(rowNames(container)).toEqual(['app', 'empty', 'lib', 'main.dart', 'src', 'out']);
    await act(async () => {});
    expect(transport.calls('ListFolder')).toEqual([]);

    fireEvent.click(row('src'));
    await waitFor(() => expect(transport.calls('ListFolder')).toEqual([[SRC]]));
    expect(loading('src')).not.toBeNull();
    // A change inside a folder not read yet needs nothing.
    act(() => transport.emit('tree_changed', [SRC, `${SRC}/deep`]));
    answerListing([folder(SRC, 'deep', null), file(SRC, 'a.dart')]);
    await waitFor(() => expect(rowNames(container)).toEqual(['app', 'empty', 'lib', 'main.dart', 'src', 'deep', 'a.dart', 'out']));
    expect(loading('src')).toBeNull();
    expect(transport.calls('ListFolder')).toEqual([[SRC]]);

    // A failed read says why under the folder, and is tried again when it opens anew.
    fireEvent.click(row('out'));
    answerListing(new Error('open /p/app/out: permission denied'));
    await waitFor(() => expect(container.querySelector('.tree-error')?.textContent)
      .toBe('Cannot read this folder: open /p/app/out: permission denied'));
    fireEvent.click(row('out'));
    expect(container.querySelector('.tree-error')).toBeNull();
    fireEvent.click(row('out'));
    await waitFor(() => expect(transport.calls('ListFolder')).toEqual([[SRC], [`${ROOT}/out`], [`${ROOT}/out`]]));
    answerListing([file(`${ROOT}/out`, 'x.txt')]);
    await waitFor(() => row('x.txt'));
  });

  it('keeps open deep folders drawn through a refresh and reads them again', async () => {
    const { container } = renderProject({ tree: LAZY });
    transport.handle('RenameItem', () => undefined);
    await waitFor(() => row('lib'));
    fireEvent.click(row('lib'));
    fireEvent.click(row('src'));
    answerListing([file(SRC, 'a.dart')]);
    await waitFor(() => row('a.dart'));

    fireEvent.contextMenu(row('main.dart'));
    fireEvent.click(within(container.querySelector('.context-menu')).getByText('Rename', { exact: false }));
    fireEvent.click(within(container.querySelector('.dialog-box')).getByText('Confirm'));
    await waitFor(() => expect(transport.calls('ListFolder')).toHaveLength(2));
    expect(rowNames(container)).toContain('a.dart'); // still drawn while it is read again
    answerListing([file(SRC, 'a.dart'), file(SRC, 'b.dart')]);
    await waitFor(() => expect(rowNames(container)).toEqual(['app', 'empty', 'lib', 'main.dart', 'src', 'a.dart', 'b.dart', 'out']));
  });

  it('reveals a file opened from elsewhere by opening and reading the folders on its way', async () => {
    const { container } = renderProject({ tree: LAZY });
    transport.handle('ListProjectFiles', { files: ['lib/src/deep/x.dart'], truncated: false });
    await waitFor(() => row('lib'));
    fireEvent.keyDown(window, { key: 'p', ctrlKey: true });
    await waitFor(() => container.querySelector('.quick-open-list li'));
    fireEvent.keyDown(container.querySelector('.quick-open-input'), { key: 'Enter' });

    await waitFor(() => expect(transport.calls('ListFolder')).toEqual([[SRC]]));
    answerListing([folder(SRC, 'deep', null)]);
    await waitFor(() => expect(transport.calls('ListFolder')).toEqual([[SRC], [`${SRC}/deep`]]));
    answerListing([file(`${SRC}/deep`, 'x.dart')]);
    await waitFor(() => expect(row('x.dart').style.background).toBe('rgb(51, 51, 51)'));
    expect(rowNames(container)).toEqual(['app', 'empty', 'lib', 'main.dart', 'src', 'deep', 'x.dart', 'out']);
  });
});
