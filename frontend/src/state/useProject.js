// The open project: its tree, the folders shown open, and its summary.
// `currentProjectPath` is derived: the path of the tree's root, "" when none is open.
import { useCallback, useMemo, useRef, useState } from 'react';
import { App } from '../bridge.js';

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

  const toggleFolder = useCallback(
    (path) => setExpandedFolders((folders) => ({ ...folders, [path]: !folders[path] })),
    [],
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
