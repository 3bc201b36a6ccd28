// Changes to the project tree made from one folder's fresh listing, so the explorer
// follows the disk without walking the whole project again. Both functions return
// new nodes only along the path to the changed folder; every other node keeps its
// identity, so the rows the explorer has drawn for them stay as they are.
import { isWithin } from './documents.js';

// The node of `path` in `tree`, or null.
export function findNode(tree, path) {
  let node = tree;
  while (node) {
    if (node.path === path) return node;
    if (!node.isDir || !Array.isArray(node.children)) return null;
    node = node.children.find((child) => isWithin(path, child.path)) ?? null;
  }
  return null;
}

// `tree` with the children of the folder `folder` replaced by `entries` (one level,
// as the back end lists it: children not read). An entry that was already there as
// the same kind keeps its node, and with it the subtree read so far; entries that
// are gone disappear with everything below them. An empty folder has no children
// list, as in the back end's tree. `tree` itself is returned when `folder` is not in it.
export function mergeListing(tree, folder, entries) {
  if (!tree) return tree;
  if (tree.path === folder) {
    if (!tree.isDir) return tree;
    const before = new Map((tree.children ?? []).map((child) => [child.path, child]));
    const merged = entries.map((entry) => {
      const old = before.get(entry.path);
      return old && old.isDir === entry.isDir && old.name === entry.name ? old : entry;
    });
    const unchanged =
      Array.isArray(tree.children) &&
      merged.length === tree.children.length &&
      merged.every((child, index) => child === tree.children[index]);
    if (unchanged || (merged.length === 0 && tree.children == null)) return tree;
    return { ...tree, children: merged.length > 0 ? merged : null };
  }
  if (!tree.isDir || !Array.isArray(tree.children)) return tree;
  let changed = false;
  const children = tree.children.map((child) => {
    if (!child.isDir || !isWithin(folder, child.path)) return child;
    const next = mergeListing(child, folder, entries);
    if (next !== child) changed = true;
    return next;
  });
  return changed ? { ...tree, children } : tree;
}
