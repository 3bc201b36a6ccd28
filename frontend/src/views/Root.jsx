// The root view: the whole page state, the layout of the workbench, the start-up
// calls and subscriptions, the project guard and the window-wide key and click handlers.
import { useEffect, useRef, useState } from 'react';
import { App, EventsOn } from '../bridge.js';
import { createLogStore } from '../terminalLog.js';
import { extractFlutterVersion } from '../flutterVersion.js';
import { TopBar } from './TopBar.jsx';
import { Terminal } from './Terminal.jsx';
import { Explorer, ContextMenu, ItemModal } from './Explorer.jsx';
import { EditorArea } from './EditorTabs.jsx';
import { AssistantPanel, NewProjectDialog } from './Actions.jsx';
import { ExtensionCenter } from './ExtensionCenter.jsx';
import { AboutCard, SetupWizard } from './SetupWizard.jsx';

export const READY_LINE = '[SYSTEM] KETRIL IDE READY\n';
export const GUARD_LINE = '[SYSTEM] Open a Flutter project folder first.\n';

const CLOSED_ITEM_MODAL = { show: false, type: '', path: '', name: '', newName: '' };
const CLOSED_CONTEXT_MENU = { show: false, x: 0, y: 0, path: '', isDir: false };

// The text the page prints for a failed call: the back end's message unchanged.
export function errorMessage(error) {
  return error instanceof Error ? error.message : String(error);
}

// Lets end-to-end tests and benchmarks read the log through WebDriver cheaply.
function exposeTerminal(log) {
  const handle = {
    text: () => log.text(),
    tail: (count) => log.tail(count),
    lineCount: () => log.lineCount(),
    byteCount: () => log.byteCount(),
    rowCount: () => log.rowCount(),
    version: () => log.version(),
  };
  window.__ketrilTerminal = handle;
  return () => {
    if (window.__ketrilTerminal === handle) delete window.__ketrilTerminal;
  };
}

export function Root() {
  const [projectTree, setProjectTree] = useState(null);
  const [openTabs, setOpenTabs] = useState([]);
  const [activeTabPath, setActiveTabPath] = useState('');
  const [expandedFolders, setExpandedFolders] = useState({});
  const [showSetupWizard, setShowSetupWizard] = useState(false);
  const [showNewProject, setShowNewProject] = useState(false);
  const [showAbout, setShowAbout] = useState(false);
  const [showExtensionCenter, setShowExtensionCenter] = useState(false);
  const [itemModal, setItemModal] = useState(CLOSED_ITEM_MODAL);
  const [contextMenu, setContextMenu] = useState(CLOSED_CONTEXT_MENU);
  const [newProjectName, setNewProjectName] = useState('');
  const [flutterVersion, setFlutterVersion] = useState('Checking...');
  const [tools, setTools] = useState([]);
  const [extensions, setExtensions] = useState([]);
  const [projectSummary, setProjectSummary] = useState(null);
  // The whole terminal log. It lives outside React state: appends go straight into
  // the store, and only the terminal view redraws, once per frame.
  const [terminalText] = useState(() => createLogStore(READY_LINE));
  const [terminalInput, setTerminalInput] = useState('');
  const [copied, setCopied] = useState(false);
  const [dragTabIndex, setDragTabIndex] = useState(null);

  const tabStripRef = useRef(null);
  const terminalEndRef = useRef(null);

  const currentProjectPath = projectTree?.path ?? '';

  const appendTerminal = (text) => terminalText.append(text);

  // The project guard: actions that work on a project are refused, with a line in
  // the terminal, while none is open. The action's outcome is not awaited.
  const runAction = (action, requiresProject = true) => {
    if (requiresProject && currentProjectPath === '') {
      appendTerminal(GUARD_LINE);
      return;
    }
    try {
      const result = action.run();
      if (result && typeof result.catch === 'function') result.catch(() => {});
    } catch {
      // The back end reports its own failures in the terminal.
    }
  };

  // Without an argument it reloads the summary of the open project; "" clears it.
  const loadProjectSummary = (path = currentProjectPath) => {
    if (path === '') {
      setProjectSummary(null);
      return;
    }
    App.GetProjectSummary(path).then(
      (summary) => setProjectSummary(summary ?? null),
      () => {},
    );
  };

  const openFolder = () => {
    App.OpenFolder().then(
      (tree) => {
        if (!tree) return;
        setProjectTree(tree);
        setExpandedFolders((folders) => ({ ...folders, [tree.path]: true }));
        loadProjectSummary(tree.path ?? '');
      },
      () => {},
    );
  };

  const reloadExtensions = () => {
    App.GetExtensions().then(
      (list) => setExtensions(Array.isArray(list) ? list : []),
      () => {},
    );
  };

  const installExtension = () => {
    App.InstallExtensionFromFile().then(
      (extension) => {
        if (extension) reloadExtensions();
      },
      (error) => appendTerminal(`[EXTENSION] Install failed: ${errorMessage(error)}\n`),
    );
  };

  const saveActiveTab = () => {
    const tab = openTabs.find((candidate) => candidate.path === activeTabPath);
    if (!tab) return;
    App.SaveFile(tab.path, tab.content).then(
      () => appendTerminal(`[SYSTEM] Saved: ${tab.name}\n`),
      (error) => appendTerminal(`[ERROR] Save failed: ${errorMessage(error)}\n`),
    );
  };

  // The window handlers are attached once; they reach the latest state through this.
  const latest = useRef(null);
  latest.current = { saveActiveTab };

  useEffect(() => {
    App.GetFlutterVersion().then(
      (report) => setFlutterVersion(extractFlutterVersion(report)),
      () => setFlutterVersion('N/A'),
    );
    App.GetToolsByVersion().then(
      (list) => setTools(Array.isArray(list) ? list : []),
      () => {},
    );
    App.GetExtensions().then(
      (list) => setExtensions(Array.isArray(list) ? list : []),
      () => {},
    );
    const offLog = EventsOn('terminal_log', (text) => terminalText.append(text));
    const offClear = EventsOn('terminal_clear', () => terminalText.clear());
    return () => {
      offLog();
      offClear();
    };
  }, [terminalText]);

  useEffect(() => exposeTerminal(terminalText), [terminalText]);

  useEffect(() => {
    const onKeyDown = (event) => {
      // Only a lower-case "s": Ctrl+Shift+S keeps its default and saves nothing.
      if ((event.ctrlKey || event.metaKey) && event.key === 's') {
        event.preventDefault();
        latest.current.saveActiveTab();
      }
    };
    const onClick = () =>
      setContextMenu((menu) => (menu.show ? { ...menu, show: false } : menu));
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('click', onClick);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('click', onClick);
    };
  }, []);

  // Everything the sidebar and editor views will read and change.
  const page = {
    projectTree,
    setProjectTree,
    openTabs,
    setOpenTabs,
    activeTabPath,
    setActiveTabPath,
    expandedFolders,
    setExpandedFolders,
    itemModal,
    setItemModal,
    contextMenu,
    setContextMenu,
    projectSummary,
    setProjectSummary,
    tools,
    extensions,
    setExtensions,
    copied,
    setCopied,
    dragTabIndex,
    setDragTabIndex,
    currentProjectPath,
    terminalText,
    appendTerminal,
    runAction,
    loadProjectSummary,
    openFolder,
    saveActiveTab,
    installExtension,
    reloadExtensions,
    tabStripRef,
  };

  return (
    <div className="ide-root">
      <TopBar
        flutterVersion={flutterVersion}
        currentProjectPath={currentProjectPath}
        runAction={runAction}
        loadProjectSummary={() => loadProjectSummary()}
        openFolder={openFolder}
        saveActiveTab={saveActiveTab}
        installExtension={installExtension}
        onNewProject={() => setShowNewProject(true)}
        onExtensionCenter={() => setShowExtensionCenter(true)}
        onSetupWizard={() => setShowSetupWizard(true)}
        onAbout={() => setShowAbout(true)}
      />
      <div className="workspace">
        <aside className="sidebar">
          <Explorer {...page} />
          <AssistantPanel {...page} />
        </aside>
        <main className="editor-area">
          <EditorArea {...page} />
        </main>
      </div>
      <Terminal
        terminalText={terminalText}
        terminalInput={terminalInput}
        setTerminalInput={setTerminalInput}
        endRef={terminalEndRef}
      />
      {contextMenu.show && <ContextMenu {...page} />}
      {itemModal.show && <ItemModal {...page} />}
      {showNewProject && (
        <NewProjectDialog
          newProjectName={newProjectName}
          setNewProjectName={setNewProjectName}
          onClose={() => setShowNewProject(false)}
        />
      )}
      {showSetupWizard && <SetupWizard {...page} onClose={() => setShowSetupWizard(false)} />}
      {showExtensionCenter && (
        <ExtensionCenter {...page} onClose={() => setShowExtensionCenter(false)} />
      )}
      {showAbout && <AboutCard {...page} onClose={() => setShowAbout(false)} />}
    </div>
  );
}
