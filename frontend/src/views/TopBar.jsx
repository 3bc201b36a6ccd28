// The top bar: the menus on the left, the title in the centre and the Flutter
// version on the right. A menu's entry list drops down on hover (pure CSS).
import { App } from '../bridge.js';
import { buildTargets, packageActions, qualityActions, quickActions } from '../actions.js';
import { useMotionPause } from '../state/useMotionPause.js';

function Menu({ label, entries, onClick }) {
  return (
    <div className="menu" onClick={onClick}>
      <span className="menu-label">{label}</span>
      {entries && (
        <div className="drop">
          {entries.map((entry, index) => (
            <p key={index} onClick={entry.onClick}>
              {entry.label}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}

export function TopBar({
  flutterVersion,
  currentProjectPath,
  runAction,
  loadProjectSummary,
  openFolder,
  saveActiveTab,
  installExtension,
  onNewProject,
  onExtensionCenter,
  onSetupWizard,
  onAbout,
}) {
  const path = currentProjectPath;
  // Menu entries run an action through the project guard, honouring its flag.
  const guarded = (action) => ({
    label: action.label,
    onClick: () => runAction(action, action.requiresProject !== false),
  });

  const menus = [
    {
      label: 'File',
      entries: [
        { label: 'New Project', onClick: onNewProject },
        { label: 'Open Folder', onClick: () => openFolder() },
        { label: 'Save (Ctrl+S)', onClick: () => saveActiveTab() },
      ],
    },
    {
      label: 'Debug',
      entries: [
        // Targets need no project: they pass the path even when it is "".
        ...buildTargets.map((target) =>
          guarded({ label: target.toUpperCase(), requiresProject: false, run: () => App.RunDebug(path, target) }),
        ),
        guarded({ label: 'List Devices', requiresProject: false, run: () => App.ListDevices() }),
        guarded({ label: 'Open DevTools', run: () => App.OpenDevTools(path) }),
      ],
    },
    {
      label: 'Project',
      entries: [
        ...quickActions(path).map(guarded),
        { label: 'Refresh Info', onClick: () => loadProjectSummary() },
      ],
    },
    { label: 'Packages', entries: packageActions(path).map(guarded) },
    { label: 'Quality', entries: qualityActions(path).map(guarded) },
    {
      label: 'Extensions',
      entries: [
        { label: 'Extension Center', onClick: onExtensionCenter },
        { label: 'Install JSON / VSIX', onClick: () => installExtension() },
      ],
    },
    {
      label: 'Build',
      entries: buildTargets.map((target) =>
        guarded({ label: target.toUpperCase(), requiresProject: false, run: () => App.BuildPlatform(path, target) }),
      ),
    },
  ];

  return (
    <header className="navbar">
      <div className="nav-left">
        {menus.map((menu) => (
          <Menu key={menu.label} label={menu.label} entries={menu.entries} />
        ))}
        <Menu label="Setup Wizard" onClick={onSetupWizard} />
        <Menu label="About" onClick={onAbout} />
      </div>
      <Title />
      <div className="nav-right version-box">Flutter : {flutterVersion}</div>
    </header>
  );
}

// The title's colours flow only while someone is at the window (useMotionPause).
function Title() {
  const paused = useMotionPause();
  return <div className={paused ? 'nav-center rainbow-text motion-paused' : 'nav-center rainbow-text'}>KETRIL UNIVERSAL BUILDER</div>;
}
