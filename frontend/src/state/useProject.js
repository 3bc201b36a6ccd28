// The open project: its tree, the folders shown open, and its summary.
// `currentProjectPath` is derived: the path of the tree's root, "" when none is open.
//
// The tree follows the disk: the back end reports folders whose entries changed
// ("tree_changed") and each of them that the tree holds is listed again and merged
// in place (tree.js), so open folders, the selection and the scroll position stay.
// A folder that arrives that way has not been read yet; it is listed when it opens.
// When the back end opens a project by itself ("project_opened") the page loads it
// as after Open Folder.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { App, EventsOn } from '../bridge.js';
import { findNode, mergeListing } from './tree.js';

export function useProject() {
  const [projectTree, setProjectTree] = useState(null);
  const [expandedFolders, setExpandedFolders] = useState({});
  const [projectSummary, setProjectSummary] = useState(null);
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

  const showTree = useCallback((tree) => {
    setProjectTree(tree);
    // The root is shown open after every open and every refresh.
    setExpandedFolders((folders) => ({ ...folders, [tree.path]: true }));
  }, []);

  // Lists one folder of the open project again and merges the answer into the tree.
  const listFolder = useCallback((folder) => {
    const root = latestPath.current;
    const ticket = (listings.current.get(folder) ?? 0) + 1;
    listings.current.set(folder, ticket);
    App.ListFolder(folder).then(
      (entries) => {
        if (listings.current.get(folder) !== ticket || latestPath.current !== root) return;
        listings.current.delete(folder);
        if (!Array.isArray(entries)) return;
        setProjectTree((tree) => mergeListing(tree, folder, entries));
      },
      () => {
        if (listings.current.get(folder) === ticket) listings.current.delete(folder);
      },
    );
  }, []);

  // Loads a project the back end opened: its tree and its summary.
  const loadProject = useCallback(
    (path) => {
      App.RefreshFolder(path).then(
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
        if (findNode(latestTree.current, folder)?.isDir) listFolder(folder);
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
    App.OpenFolder().then(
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
    App.RefreshFolder(path).then(
      (tree) => {
        if (!tree || ticket !== refreshCount.current) return;
        // A folder opened meanwhile stays: the answer belongs to the project it was asked for.
        if (latestPath.current !== path) return;
        showTree(tree);
      },
      () => {},
    );
  }, [loadProjectSummary, showTree]);

  // Opening a folder that came in through a listing reads its entries first.
  const expanded = useRef(expandedFolders);
  expanded.current = expandedFolders;
  const toggleFolder = useCallback(
    (path) => {
      const opening = !expanded.current[path];
      setExpandedFolders((folders) => ({ ...folders, [path]: !folders[path] }));
      const node = opening ? findNode(latestTree.current, path) : null;
      if (node && node.isDir && node.children == null) listFolder(path);
    },
    [listFolder],
  );

  return useMemo(
    () => ({
      projectTree,
      expandedFolders,
      projectSummary,
      currentProjectPath,
      loadProjectSummary,
      openFolder,
      refreshWorkspace,
      toggleFolder,
    }),
    [projectTree, expandedFolders, projectSummary, currentProjectPath, loadProjectSummary, openFolder, refreshWorkspace, toggleFolder],
  );
}
