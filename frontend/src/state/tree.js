// Changes to the project tree made from one folder's fresh listing, so the explorer
// follows the disk without walking the whole project again. The merges return new
// nodes only along the path to the changed folder; every other node keeps its
// identity, so the rows the explorer has drawn for them stay as they are.
//
// The back end sends the tree only as deep as the page first shows it. A folder whose
// entries have not been read carries `unread: true` (an empty folder that was read has
// `children: null` and no mark); it is read, one level, when it is shown open. A
// folder marked `stale` still shows entries from an earlier read that are read again.
import { isWithin } from './documents.js';

// `node` without the marks that say its entries are unknown or old.
function withoutMarks(node) {
  const { unread, stale, ...rest } = node;
  return rest;
}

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
// as the back end lists it: new folders among them are unread). An entry that was
// already there as the same kind keeps its node, and with it the subtree read so far;
// entries that are gone disappear with everything below them. An empty folder has no
// children list, as in the back end's tree. The folder itself is read from then on.
// `tree` itself is returned when `folder` is not in it.
export function mergeListing(tree, folder, entries) {
  if (!tree) return tree;
  if (tree.path === folder) {
    if (!tree.isDir) return tree;
    const before = new Map((tree.children ?? []).map((child) => [child.path, child]));
    const merged = entries.map((entry) => {
      const old = before.get(entry.path);
      if (old && old.isDir === entry.isDir && old.name === entry.name) return old;
      return entry.isDir ? { ...entry, children: null, unread: true } : entry;
    });
    const marked = tree.unread || tree.stale;
    const unchanged =
      Array.isArray(tree.children) &&
      merged.length === tree.children.length &&
      merged.every((child, index) => child === tree.children[index]);
    if (!marked && (unchanged || (merged.length === 0 && tree.children == null))) return tree;
    return { ...withoutMarks(tree), children: merged.length > 0 ? merged : null };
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

// The paths of the folders that are shown open but whose entries are unread or stale,
// top down: those the page reads next. Only what is drawn is visited.
export function foldersToRead(tree, expandedFolders) {
  const found = [];
  const visit = (node) => {
    if (!node.isDir || expandedFolders[node.path] !== true) return;
    if (node.unread) {
      found.push(node.path);
      return;
    }
    if (node.stale) found.push(node.path);
    if (Array.isArray(node.children)) node.children.forEach(visit);
  };
  if (tree) visit(tree);
  return found;
}

// A subtree kept from an earlier tree: open folders keep their entries, marked stale
// so that they are read again; closed ones lose theirs and are read when they open.
function keptAsStale(node, expandedFolders) {
  if (!node.isDir || node.unread) return node;
  if (expandedFolders[node.path] !== true) return { ...withoutMarks(node), children: null, unread: true };
  const children = Array.isArray(node.children) ? node.children.map((child) => keptAsStale(child, expandedFolders)) : null;
  return { ...withoutMarks(node), children, stale: true };
}

// A tree freshly read to a bounded depth (`fresh`), with what `old` had read below that
// depth kept in the folders that are open, so that a refresh leaves the open folders
// drawn while they are read again (foldersToRead names them).
export function keepOpenFolders(old, fresh, expandedFolders) {
  if (!old || !fresh || old.path !== fresh.path || !old.isDir || !fresh.isDir) return fresh;
  if (fresh.unread) {
    if (old.unread || expandedFolders[old.path] !== true) return fresh;
    return keptAsStale(old, expandedFolders);
  }
  if (!Array.isArray(fresh.children) || !Array.isArray(old.children)) return fresh;
  const before = new Map(old.children.map((child) => [child.path, child]));
  const children = fresh.children.map((child) => {
    const earlier = before.get(child.path);
    return earlier && child.isDir ? keepOpenFolders(earlier, child, expandedFolders) : child;
  });
  return { ...fresh, children };
}

// The folders between `root` and `path` (inside it), top down: the root and each
// folder on the way, each as the prefix of `path` up to a separator. Empty when
// `path` is not inside `root`.
export function foldersOnTheWay(root, path) {
  if (!root || path === root || !isWithin(path, root)) return [];
  const folders = [root];
  const start = root.endsWith('/') || root.endsWith('\\') ? root.length : root.length + 1;
  for (let index = start; index < path.length; index += 1) {
    if (path[index] === '/' || path[index] === '\\') folders.push(path.slice(0, index));
  }
  return folders;
}
