import { describe, expect, it } from 'vitest';
import { findNode, mergeListing } from './tree.js';

const file = (path) => ({ name: path.split('/').at(-1), path, isDir: false, children: null });
const dir = (path, children = null) => ({ name: path.split('/').at(-1), path, isDir: true, children });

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
