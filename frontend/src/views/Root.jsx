// The root view: the layout of the workbench, the project guard and the window-wide
// key and click handlers. The page state lives in one hook per domain (state/): the
// project, the editor tabs, the terminal log and the command running in it, the
// overlays and the catalogues the back end reports at start-up. State that only one
// view uses lives in that view.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useCatalogues } from '../state/useCatalogues.js';
import { useDownloads } from '../state/useDownloads.js';
import { useCommand } from '../state/useCommand.js';
import { useDevices } from '../state/useDevices.js';
import { useLog } from '../state/useLog.js';
import { useOverlays } from '../state/useOverlays.js';
import { useProject } from '../state/useProject.js';
import { useSearch } from '../state/useSearch.js';
import { useTabs } from '../state/useTabs.js';
import { useLanguageServers } from '../state/useLanguageServers.js';
import { useDebug, useDebugKeys } from '../state/useDebug.js';
import { TopBar } from './TopBar.jsx';
import { Terminal } from './Terminal.jsx';
import { Explorer, ContextMenu, ItemModal } from './Explorer.jsx';
import { EditorArea } from './EditorTabs.jsx';
import { AssistantPanel, NewProjectDialog } from './Actions.jsx';
import { ExtensionCenter } from './ExtensionCenter.jsx';
import { AboutCard, SetupWizard } from './SetupWizard.jsx';
import { QuickOpen } from './QuickOpen.jsx';
import { SearchPanel } from './SearchPanel.jsx';
import { Problems } from './Problems.jsx';
import { DebugPanel } from './DebugPanel.jsx';
import { DebugConsole } from './DebugConsole.jsx';
import { DebugToolbar } from './DebugToolbar.jsx';
import { BreakpointEditor } from './Breakpoints.jsx';
import { LanguageNotices, StatusLine } from './StatusLine.jsx';
import { DevicePicker } from './DevicePicker.jsx';
import { SymbolPick } from './SymbolPick.jsx';
import { ResizeHandle, SIDEBAR_SIZE, TERMINAL_SIZE, useStoredSize } from './ResizeHandle.jsx';

export { READY_LINE } from '../state/useLog.js';
// The pages of the panel under the editor.
const PANELS = [
  ['terminal', 'Terminal'],
  ['problems', 'Problems'],
  ['debug', 'Debug'],
  ['console', 'Debug Console'],
];

export const GUARD_LINE = '[SYSTEM] Open a Flutter project folder first.\n';

// Lets end-to-end tests and benchmarks read the terminal's buffer through WebDriver
// cheaply (terminalOutput.js says what each returns).
function exposeTerminal(output) {
  const handle = {
    text: () => output.text(),
    tail: (count) => output.tail(count),
    lineCount: () => output.lineCount(),
    byteCount: () => output.byteCount(),
    cellAt: (row, col) => output.cellAt(row, col),
    find: (needle) => output.find(needle),
    settled: () => output.settled(),
  };
  window.__ketrilTerminal = handle;
  return () => {
    if (window.__ketrilTerminal === handle) delete window.__ketrilTerminal;
  };
}

export function Root() {
  const log = useLog();
  const project = useProject();
  const tabs = useTabs(log);
  const overlays = useOverlays();
  const catalogues = useCatalogues(log);
  const downloads = useDownloads(log, catalogues.reloadFlutterVersion);
  const command = useCommand(log);
  const devices = useDevices();
  const search = useSearch(log);
  const language = useLanguageServers(tabs, project, log);
  const debug = useDebug(tabs, project, log, language);
  useDebugKeys(debug.actions);
  // The panel under the editor shows the terminal, the Problems view, the debug views or
  // the debug console.
  const [panel, setPanel] = useState('terminal');
  // A stop shows the debug views; a session's start shows its console.
  useEffect(() => {
    if (debug.status === 'stopped') setPanel('debug');
    else if (debug.status === 'starting') setPanel('console');
  }, [debug.status]);
  const [symbolPick, setSymbolPick] = useState(false);
  // The search panel replaces the explorer while it is open; each Ctrl+Shift+F
  // gives its field the keyboard again.
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchFocus, setSearchFocus] = useState(0);
  const { currentProjectPath } = project;
  const { refuseWhileBusy } = command;
  const [sidebarWidth, setSidebarWidth, commitSidebarWidth] = useStoredSize(SIDEBAR_SIZE);
  const [terminalHeight, setTerminalHeight, commitTerminalHeight] = useStoredSize(TERMINAL_SIZE);

  // The project guard: actions that work on a project are refused, with a line in
  // the terminal, while none is open; actions that write to the shell are refused
  // while a command still runs there (the line would go to that command's input).
  // The action's outcome is not awaited; a rejection is printed.
  const latestPath = useRef(currentProjectPath);
  latestPath.current = currentProjectPath;
  const runAction = useCallback(
    (action, requiresProject = true) => {
      if (requiresProject && latestPath.current === '') {
        log.append(GUARD_LINE);
        return;
      }
      if (action.writesToShell !== false && refuseWhileBusy()) return;
      try {
        log.fire(action.run());
      } catch (error) {
        log.reportError(error);
      }
    },
    [log, refuseWhileBusy],
  );

  // Opening a folder moves the shell into it, so it waits for the shell too.
  const { openFolder } = project;
  const openFolderWhenFree = useCallback(() => {
    if (!refuseWhileBusy()) openFolder();
  }, [openFolder, refuseWhileBusy]);

  // The window handlers are attached once and reach the latest state through the
  // hooks' stable functions.
  const { saveActiveTab, requestClose } = tabs;
  const latestActive = useRef(tabs.activeTabPath);
  latestActive.current = tabs.activeTabPath;
  const { hideContextMenu, setShowQuickOpen } = overlays;
  const { append } = log;
  useEffect(() => {
    const onKeyDown = (event) => {
      // Only a lower-case "s": Ctrl+Shift+S keeps its default and saves nothing.
      if ((event.ctrlKey || event.metaKey) && event.key === 's') {
        event.preventDefault();
        saveActiveTab();
      }
      // Ctrl+W closes the active tab, asking first when it has unsaved text.
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && event.key === 'w') {
        event.preventDefault();
        requestClose(latestActive.current);
      }
      // Ctrl+Shift+F searches the project.
      if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        if (latestPath.current === '') {
          append(GUARD_LINE);
        } else {
          setSearchOpen(true);
          setSearchFocus((count) => count + 1);
        }
      }
      // Ctrl+T lists the project's symbols, as the language servers know them.
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key === 't') {
        event.preventDefault();
        setSymbolPick(true);
      }
      // Ctrl+P lists the project's files to open one.
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key === 'p') {
        event.preventDefault();
        if (latestPath.current === '') append(GUARD_LINE);
        else setShowQuickOpen(true);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('click', hideContextMenu);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('click', hideContextMenu);
    };
  }, [saveActiveTab, requestClose, hideContextMenu, setShowQuickOpen, append]);

  useEffect(() => exposeTerminal(log.output), [log]);

  return (
    <div className="ide-root">
      <TopBar
        flutterVersion={catalogues.flutterVersion}
        currentProjectPath={currentProjectPath}
        runAction={runAction}
        devices={devices}
        appendTerminal={log.append}
        loadProjectSummary={project.loadProjectSummary}
        openFolder={openFolderWhenFree}
        saveActiveTab={saveActiveTab}
        installExtension={catalogues.installExtension}
        onNewProject={() => overlays.setShowNewProject(true)}
        onExtensionCenter={() => overlays.setShowExtensionCenter(true)}
        onSetupWizard={() => overlays.setShowSetupWizard(true)}
        onAbout={() => overlays.setShowAbout(true)}
        onLanguageSettings={language.openSettings}
        debug={debug}
      />
      <div className="workspace">
        <aside className="sidebar" style={{ width: sidebarWidth }}>
          {searchOpen && currentProjectPath !== '' ? (
            <SearchPanel
              search={search}
              root={currentProjectPath}
              openFile={tabs.openFileInTab}
              focusRequest={searchFocus}
              onClose={() => setSearchOpen(false)}
            />
          ) : (
            <Explorer project={project} tabs={tabs} setContextMenu={overlays.setContextMenu} />
          )}
          <AssistantPanel
            projectSummary={project.projectSummary}
            currentProjectPath={currentProjectPath}
            runAction={runAction}
          />
        </aside>
        <ResizeHandle
          axis="x"
          direction={1}
          size={sidebarWidth}
          setSize={setSidebarWidth}
          commit={commitSidebarWidth}
        />
        <main className="editor-area">
          <EditorArea tabs={tabs} />
        </main>
      </div>
      <ResizeHandle
        axis="y"
        direction={-1}
        size={terminalHeight}
        setSize={setTerminalHeight}
        commit={commitTerminalHeight}
      />
      <div className="panel-tabs" role="tablist">
        {PANELS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={panel === id}
            className={panel === id ? 'panel-tab active' : 'panel-tab'}
            onClick={() => setPanel(id)}
          >
            {label}
          </button>
        ))}
        <DebugToolbar debug={debug} />
      </div>
      <div className="panel-page" hidden={panel !== 'terminal'}>
        <Terminal log={log} running={command.running} waiting={command.waiting} height={terminalHeight} />
      </div>
      {panel === 'problems' && (
        <div className="panel-page problems-panel" style={{ height: terminalHeight }}>
          <Problems groups={language.problemGroups} root={currentProjectPath} openProblem={language.openProblem} />
        </div>
      )}
      {panel === 'debug' && <DebugPanel debug={debug} height={terminalHeight} openAt={(path, line) => language.openProblem(path, line, 1)} />}
      {panel === 'console' && <DebugConsole debug={debug} height={terminalHeight} />}
      {debug.editing && <BreakpointEditor key={`${debug.editing.path}:${debug.editing.line}`} debug={debug} />}
      <LanguageNotices notices={language.notices} answer={language.answerNotice} />
      <StatusLine language={language} onShowProblems={() => setPanel('problems')}>
        <DevicePicker debug={debug} />
      </StatusLine>
      {symbolPick && (
        <SymbolPick search={language.workspaceSymbols} openAt={language.openProblem} onClose={() => setSymbolPick(false)} />
      )}
      {overlays.contextMenu.show && <ContextMenu overlays={overlays} project={project} />}
      {overlays.itemModal.show && <ItemModal overlays={overlays} project={project} tabs={tabs} />}
      {overlays.showNewProject && (
        <NewProjectDialog
          newProjectName={overlays.newProjectName}
          setNewProjectName={overlays.setNewProjectName}
          runAction={runAction}
          onClose={() => overlays.setShowNewProject(false)}
        />
      )}
      {overlays.showSetupWizard && (
        <SetupWizard
          tools={catalogues.tools}
          downloads={downloads}
          fire={log.fire}
          onClose={() => overlays.setShowSetupWizard(false)}
        />
      )}
      {overlays.showExtensionCenter && (
        <ExtensionCenter
          extensions={catalogues.extensions}
          currentProjectPath={currentProjectPath}
          appendTerminal={log.append}
          refuseWhileBusy={refuseWhileBusy}
          installExtension={catalogues.installExtension}
          reloadExtensions={catalogues.reloadExtensions}
          onClose={() => overlays.setShowExtensionCenter(false)}
        />
      )}
      {overlays.showAbout && <AboutCard onClose={() => overlays.setShowAbout(false)} />}
      {overlays.showQuickOpen && currentProjectPath !== '' && (
        <QuickOpen
          root={currentProjectPath}
          openFile={tabs.openFileInTab}
          onClose={() => overlays.setShowQuickOpen(false)}
        />
      )}
    </div>
  );
}
