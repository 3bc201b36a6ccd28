import { describe, expect, it } from 'vitest';
import { findNode, foldersOnTheWay, foldersToRead, keepOpenFolders, mergeListing } from './tree.js';

const file = (path) => ({ name: path.split('/').at(-1), path, isDir: false, children: null });
const dir = (path, children = null) => ({ name: path.split('/').at(-1), path, isDir: true, children });
const unread = (path) => ({ ...dir(path), unread: true });

function sampleTree() {
  const main = file('/p/lib/main.dart');
  const widgets = dir('/p/lib/widgets', [file('/p/lib/widgets/a.dart')]);
  const lib = dir('/p/lib', [widgets, main]);
  const test = dir('/p/test', [file('/p/test/t.dart')]);
  return { tree: dir('/p', [lib, test, file('/p/pubspec.yaml')]), lib, widgets, main, test };
}

describe('mergeListing', () => {
  it('adds and removes entries and keeps the nodes and subtrees of those that stay', () => {
    const { tree, lib, widgets, main, test } = sampleTree();
    const next = mergeListing(tree, '/p/lib', [dir('/p/lib/src'), dir('/p/lib/widgets'), file('/p/lib/main.dart')]);
    const nextLib = findNode(next, '/p/lib');
    expect(nextLib.children.map((child) => child.path)).toEqual(['/p/lib/src', '/p/lib/widgets', '/p/lib/main.dart']);
    expect(nextLib.children[1]).toBe(widgets); // its listed subtree stays
    expect(nextLib.children[2]).toBe(main);
    expect(next.children[1]).toBe(test); // outside the changed folder nothing is new
    expect(nextLib).not.toBe(lib);

    const gone = mergeListing(next, '/p', [file('/p/pubspec.yaml')]);
    expect(gone.children.map((child) => child.path)).toEqual(['/p/pubspec.yaml']);
    expect(findNode(gone, '/p/lib/widgets/a.dart')).toBeNull();
  });

  it.each([
    ['a folder that is not in the tree', '/p/other', []],
    ['a listing equal to the tree', '/p/test', [file('/p/test/t.dart')]],
    ['an empty folder listed empty', '/p/lib/widgets/none', []],
  ])('returns the same tree for %s', (_, folder, entries) => {
    const { tree } = sampleTree();
    expect(mergeListing(tree, folder, entries)).toBe(tree);
  });

  it('replaces an entry that changed kind and leaves an emptied folder without children', () => {
    const { tree } = sampleTree();
    const next = mergeListing(tree, '/p/lib', [file('/p/lib/widgets')]);
    expect(findNode(next, '/p/lib').children).toEqual([file('/p/lib/widgets')]);
    expect(findNode(mergeListing(tree, '/p/test', []), '/p/test').children).toBeNull();
  });

  it('finds nodes below backslash paths', () => {
    const tree = dir('C:\\p', [dir('C:\\p\\lib', [file('C:\\p\\lib\\main.dart')])]);
    expect(findNode(tree, 'C:\\p\\lib\\main.dart').isDir).toBe(false);
    expect(findNode(tree, 'C:\\p\\li')).toBeNull();
  });
});

describe('a tree read level by level', () => {
  it('marks new folders of a listing unread and a listed folder read, even when the listing is empty', () => {
    const tree = dir('/p', [unread('/p/a'), file('/p/f')]);
    const listed = mergeListing(tree, '/p/a', [dir('/p/a/b'), file('/p/a/c')]);
    expect(findNode(listed, '/p/a')).toEqual(dir('/p/a', [unread('/p/a/b'), file('/p/a/c')]));
    // An unread folder listed empty is an empty folder from then on.
    const empty = mergeListing(tree, '/p/a', []);
    expect(findNode(empty, '/p/a')).toEqual(dir('/p/a'));
  });

  it('reads the open folders that are unread or stale, and nothing below a closed one', () => {
    const tree = dir('/p', [
      dir('/p/a', [unread('/p/a/deep')]),
      { ...dir('/p/s', [unread('/p/s/t')]), stale: true },
      unread('/p/closed'),
      unread('/p/u'),
    ]);
    const open = { '/p': true, '/p/a': true, '/p/a/deep': true, '/p/s': true, '/p/s/t': true, '/p/u': true };
    expect(foldersToRead(tree, open)).toEqual(['/p/a/deep', '/p/s', '/p/s/t', '/p/u']);
    expect(foldersToRead(tree, { '/p/a': true })).toEqual([]);
    expect(foldersToRead(null, open)).toEqual([]);
  });

  it('keeps what an open folder read below a refreshed tree, to be read again, and forgets closed ones', () => {
    const old = dir('/p', [
      dir('/p/lib', [dir('/p/lib/src', [dir('/p/lib/src/x', [file('/p/lib/src/x/y.dart')]), file('/p/lib/src/a.dart')]),
        dir('/p/lib/shut', [file('/p/lib/shut/z.dart')])]),
    ]);
    const fresh = dir('/p', [dir('/p/lib', [unread('/p/lib/shut'), unread('/p/lib/src')]), file('/p/new.dart')]);
    const open = { '/p': true, '/p/lib': true, '/p/lib/src': true };
    const kept = keepOpenFolders(old, fresh, open);
    expect(kept.children[1]).toBe(fresh.children[1]);
    const lib = findNode(kept, '/p/lib');
    expect(lib.children[0]).toEqual(unread('/p/lib/shut'));
    expect(lib.children[1]).toEqual({
      ...dir('/p/lib/src', [unread('/p/lib/src/x'), file('/p/lib/src/a.dart')]),
      stale: true,
    });
    expect(foldersToRead(kept, open)).toEqual(['/p/lib/src']);
    // Another project's tree, or none before, is taken as it comes.
    expect(keepOpenFolders(old, dir('/q'), open)).toEqual(dir('/q'));
    expect(keepOpenFolders(null, fresh, open)).toBe(fresh);
  });

  it.each([
    ['/p', '/p/lib/src/a.dart', ['/p', '/p/lib', '/p/lib/src']],
    ['/p/', '/p/lib/a.dart', ['/p/', '/p/lib']],
    ['C:\\p', 'C:\\p\\lib\\a.dart', ['C:\\p', 'C:\\p\\lib']],
    ['/p', '/p', []],
    ['/p', '/pq/a.dart', []],
  ])('the folders from %s on the way to %s', (root, path, folders) => {
    expect(foldersOnTheWay(root, path)).toEqual(folders);
  });
});
