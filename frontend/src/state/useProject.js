// The open project: its tree, the folders shown open, and its summary.
// `currentProjectPath` is derived: the path of the tree's root, "" when none is open.
//
// The back end sends the tree two levels deep: the root's entries and theirs, so the
// first folders open at once. Deeper folders, and folders reached through links, come
// unread; each is read (ListFolder, one level) when it is shown open, with a loading
// mark meanwhile and its error in a line of its own when that fails (`folderReads`).
//
// The tree follows the disk: the back end reports folders whose entries changed
// ("tree_changed") and each of them that the tree holds read is listed again and
// merged in place (tree.js), so open folders, the selection and the scroll position
// stay; a change inside an unread folder needs nothing. When the back end opens a
// project by itself ("project_opened") the page loads it as after Open Folder.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { App, EventsOn } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { findNode, foldersOnTheWay, foldersToRead, keepOpenFolders, mergeListing } from './tree.js';

// How many folder levels the tree arrives with.
export const TREE_DEPTH = '2';

export function useProject() {
  const [projectTree, setProjectTree] = useState(null);
  const [expandedFolders, setExpandedFolders] = useState({});
  const [projectSummary, setProjectSummary] = useState(null);
  // Folders being read for the explorer (path -> true) or whose read failed (path -> the
  // error's text); a failed folder is tried again when it is opened anew or refreshed.
  const [folderReads, setFolderReads] = useState({});
  const currentProjectPath = projectTree?.path ?? '';
  const latestPath = useRef(currentProjectPath);
  latestPath.current = currentProjectPath;
  // Refreshes answer in the order they were asked: a slower, older walk never
  // replaces the tree of a newer one.
  const refreshCount = useRef(0);
  const latestTree = useRef(projectTree);
  latestTree.current = projectTree;
  // The latest listing asked for each folder: an older answer that arrives later is dropped.
  const listings = useRef(new Map());

  // Without an argument it reloads the summary of the open project; "" clears it.
  const loadProjectSummary = useCallback((path = latestPath.current) => {
    if (path === '') {
      setProjectSummary(null);
      return;
    }
    App.GetProjectSummary(path).then(
      (summary) => setProjectSummary(summary ?? null),
      () => {},
    );
  }, []);

  const expanded = useRef(expandedFolders);
  expanded.current = expandedFolders;

  // Shows a tree from the back end. A tree of the open project keeps the folders read
  // below the depth it came with where they are open (they are read again), and its
  // failed reads are tried again; another project's tree replaces it all.
  const showTree = useCallback((tree) => {
    const sameProject = latestPath.current === tree.path;
    setProjectTree((old) => (sameProject && old ? keepOpenFolders(old, tree, expanded.current) : tree));
    // The root is shown open after every open and every refresh.
    setExpandedFolders((folders) => ({ ...folders, [tree.path]: true }));
    setFolderReads((reads) => {
      if (!sameProject) return {};
      const pending = Object.entries(reads).filter(([, state]) => state === true);
      return pending.length === Object.keys(reads).length ? reads : Object.fromEntries(pending);
    });
  }, []);

  // Lists one folder of the open project again and merges the answer into the tree.
  // With `report`, a failure is kept in `folderReads` for the explorer to show.
  const listFolder = useCallback((folder, report = false) => {
    const root = latestPath.current;
    const ticket = (listings.current.get(folder) ?? 0) + 1;
    listings.current.set(folder, ticket);
    // The newest listing of a folder settles its read: the mark goes, or the error stays.
    const settle = (error) => {
      if (listings.current.get(folder) !== ticket) return false;
      listings.current.delete(folder);
      if (latestPath.current !== root) return false;
      setFolderReads((reads) => {
        if (!(folder in reads)) return reads;
        const next = { ...reads };
        if (error !== undefined && report) next[folder] = error;
        else delete next[folder];
        return next;
      });
      return true;
    };
    App.ListFolder(folder).then(
      (entries) => {
        if (!settle()) return;
        // Anything but a list reads as an empty folder, so that the folder counts as read.
        setProjectTree((tree) => mergeListing(tree, folder, Array.isArray(entries) ? entries : []));
      },
      (error) => settle(errorMessage(error)),
    );
  }, []);

  // Reads the folders shown open whose entries are unread or stale, top down: a folder
  // opened deep inside unread ones (a revealed file's) is read level by level.
  useEffect(() => {
    const wanted = foldersToRead(projectTree, expandedFolders).filter((path) => !(path in folderReads));
    if (wanted.length === 0) return;
    setFolderReads((reads) => {
      const next = { ...reads };
      for (const path of wanted) next[path] = true;
      return next;
    });
    for (const path of wanted) listFolder(path, true);
  }, [projectTree, expandedFolders, folderReads, listFolder]);

  // Loads a project the back end opened: its tree and its summary.
  const loadProject = useCallback(
    (path) => {
      App.RefreshFolderToDepth(path, TREE_DEPTH).then(
        (tree) => {
          if (!tree) return;
          showTree(tree);
          loadProjectSummary(tree.path ?? path);
        },
        () => {},
      );
    },
    [showTree, loadProjectSummary],
  );

  useEffect(() => {
    const offTree = EventsOn('tree_changed', (folders) => {
      if (!Array.isArray(folders)) return;
      for (const folder of new Set(folders.map(String))) {
        const node = findNode(latestTree.current, folder);
        if (node?.isDir && !node.unread) listFolder(folder);
      }
    });
    const offOpened = EventsOn('project_opened', (path) => {
      if (path != null && String(path) !== '') loadProject(String(path));
    });
    return () => {
      offTree();
      offOpened();
    };
  }, [listFolder, loadProject]);

  // Asks the back end to choose and open a folder; it moves the shell there too.
  const openFolder = useCallback(() => {
    App.OpenFolderToDepth(TREE_DEPTH).then(
      (tree) => {
        if (!tree) return;
        showTree(tree);
        loadProjectSummary(tree.path ?? '');
      },
      () => {},
    );
  }, [showTree, loadProjectSummary]);

  // Reloads the summary and the tree of the open project. A refresh that finds
  // nothing at the project path keeps the tree as it was.
  const refreshWorkspace = useCallback(() => {
    const path = latestPath.current;
    if (path === '') return;
    loadProjectSummary(path);
    const ticket = ++refreshCount.current;
    App.RefreshFolderToDepth(path, TREE_DEPTH).then(
      (tree) => {
        if (!tree || ticket !== refreshCount.current) return;
        // A folder opened meanwhile stays: the answer belongs to the project it was asked for.
        if (latestPath.current !== path) return;
        showTree(tree);
      },
      () => {},
    );
  }, [loadProjectSummary, showTree]);

  // A folder opened anew whose read failed is read again (the effect above reads it).
  const toggleFolder = useCallback((path) => {
    const opening = !expanded.current[path];
    setExpandedFolders((folders) => ({ ...folders, [path]: !folders[path] }));
    if (opening) {
      setFolderReads((reads) => {
        if (typeof reads[path] !== 'string') return reads;
        const next = { ...reads };
        delete next[path];
        return next;
      });
    }
  }, []);

  // Opens every folder on the way to `path` (inside the project), so its row shows;
  // unread folders on the way are read level by level.
  const revealPath = useCallback((path) => {
    const folders = foldersOnTheWay(latestPath.current, path);
    if (folders.length === 0) return;
    setExpandedFolders((open) => (folders.every((folder) => open[folder] === true)
      ? open
      : { ...open, ...Object.fromEntries(folders.map((folder) => [folder, true])) }));
  }, []);

  return useMemo(
    () => ({
      projectTree,
      expandedFolders,
      folderReads,
      projectSummary,
      currentProjectPath,
      loadProjectSummary,
      openFolder,
      refreshWorkspace,
      toggleFolder,
      revealPath,
    }),
    [
      projectTree,
      expandedFolders,
      folderReads,
      projectSummary,
      currentProjectPath,
      loadProjectSummary,
      openFolder,
      refreshWorkspace,
      toggleFolder,
      revealPath,
    ],
  );
}
