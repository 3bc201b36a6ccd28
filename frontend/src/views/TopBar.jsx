// The top bar: the menus on the left, the title in the centre and the Flutter
// version on the right. A menu's entry list drops down on hover.
import { useEffect, useRef, useState } from 'react';
import { App } from '../bridge.js';
import { buildTargets, packageActions, qualityActions, quickActions } from '../actions.js';
import { firstDeviceOf } from '../state/useDevices.js';
import { useMotionPause } from '../state/useMotionPause.js';

// The device id `flutter run -d` takes for the desktop and web targets.
const TARGET_DEVICES = { windows: 'windows', linux: 'linux', macos: 'macos', web: 'chrome' };

// The mobile targets run on the first connected device of their kind.
const MOBILE_TARGETS = {
  apk: ['android', 'Android'],
  appbundle: ['android', 'Android'],
  ios: ['ios', 'iOS'],
};

export const noDeviceLine = (kind) =>
  `[SYSTEM] No ${kind} device is connected. Start an emulator or connect a phone, then choose Quality > Devices.\n`;

export const LOOKING_FOR_DEVICES = 'Looking for devices\u2026';

const RELOAD_ON_SAVE = [
  ['never', 'Hot Reload on Save: Never'],
  ['onManualSave', 'Hot Reload on Save: On Manual Save'],
  ['onEverySave', 'Hot Reload on Save: On Every Save'],
];

// The Run menu: the debug session's start, stop and restart, and when a save reloads.
function runEntries(debug) {
  const idle = debug.status === 'idle';
  return [
    { label: 'Start Debugging (F5)', onClick: debug.actions.startDebugging, disabled: !idle && debug.status !== 'stopped' },
    { label: 'Run Without Debugging (Ctrl+F5)', onClick: debug.actions.runWithoutDebugging, disabled: !idle },
    { label: 'Stop (Shift+F5)', onClick: debug.actions.stop, disabled: idle },
    { label: 'Restart (Ctrl+Shift+F5)', onClick: debug.actions.restart, disabled: idle },
    ...RELOAD_ON_SAVE.map(([setting, label]) => ({
      label: `${debug.reloadOnSave === setting ? '\u2713 ' : '\u2003 '}${label}`,
      onClick: () => debug.actions.setReloadOnSave(setting),
    })),
  ];
}

// One menu of the bar. Its entry list drops down while the pointer rests on it, on a
// click on its label (where no pointer hovers, as on a touch screen), or when the
// keyboard opens it, and closes when an entry is chosen. A disabled entry
// only informs: a click on it does nothing and keeps the list open. The menus carry
// no tooltips, so nothing is drawn over the entry under the pointer.
function Menu({ label, entries, onClick, open, active, onOpen, onClose }) {
  const choose = (entry) => () => {
    if (entry.disabled) return;
    onClose();
    entry.onClick?.();
  };
  return (
    <div
      className={open ? 'menu open' : 'menu'}
      onClick={onClick}
      onMouseEnter={onOpen}
      // After an entry is chosen the pointer may still rest on the menu, and no new
      // enter comes when it moves back to the label: any move over a closed menu
      // opens it again.
      onMouseMove={open ? undefined : onOpen}
      onMouseLeave={onClose}
    >
      {/* Opens, never toggles: the pointer that clicks has opened the menu already. */}
      <span className="menu-label" onClick={entries ? onOpen : undefined}>
        {label}
      </span>
      {entries && (
        <div className="drop">
          {entries.map((entry, index) => (
            <p
              key={index}
              className={entry.disabled ? 'disabled' : open && index === active ? 'active' : undefined}
              onClick={choose(entry)}
            >
              {entry.label}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}

// The entry that Up or Down (`step` -1 or +1) reaches from `from`, skipping disabled
// entries and wrapping around; -1 when no entry can be chosen.
export function stepEntry(entries, from, step) {
  const count = entries.length;
  for (let moved = 1; moved <= count; moved++) {
    const index = (((from + step * moved) % count) + count) % count;
    if (!entries[index].disabled) return index;
  }
  return -1;
}

// The letter of an Alt+letter press, from the physical key so that layouts and
// Option-modified characters do not change it; null for other keys.
function altLetter(event) {
  if (!event.altKey || event.ctrlKey || event.metaKey) return null;
  const code = /^Key([A-Z])$/.exec(event.code ?? '');
  if (code) return code[1].toLowerCase();
  return /^[a-z]$/i.test(event.key ?? '') ? event.key.toLowerCase() : null;
}

export function TopBar({
  flutterVersion,
  currentProjectPath,
  runAction,
  devices,
  appendTerminal,
  loadProjectSummary,
  openFolder,
  saveActiveTab,
  installExtension,
  onNewProject,
  onExtensionCenter,
  onSetupWizard,
  onAbout,
  onLanguageSettings,
  debug,
}) {
  const path = currentProjectPath;
  // Menu entries run an action through the project guard, honouring its flag.
  const guarded = (action) => ({
    label: action.label,
    onClick: () => runAction(action, action.requiresProject !== false),
  });

  // A target entry of Debug: desktop and web run on their fixed device; the mobile
  // targets on the first device of their kind in the last device list, or not at
  // all when none is connected.
  const runTarget = (target) => {
    const mobile = MOBILE_TARGETS[target];
    if (!mobile) {
      runAction({ label: target, run: () => App.RunOnDevice(path, TARGET_DEVICES[target] ?? target) }, false);
      return;
    }
    const device = firstDeviceOf(devices.lastDevices(), mobile[0]);
    if (!device) appendTerminal(noDeviceLine(mobile[1]));
    else runAction({ label: target, run: () => App.RunOnDevice(path, device.id) }, false);
  };

  // The devices of the last answer, or what stands in for them while the list is
  // asked for or when asking failed.
  const deviceEntries = devices.loading
    ? [{ label: LOOKING_FOR_DEVICES, disabled: true }]
    : devices.error
      ? [{ label: devices.error, disabled: true }]
      : devices.devices.map((device) =>
          guarded({ label: `${device.name} (${device.platform})`, run: () => App.RunOnDevice(path, device.id) }),
        );

  const menus = [
    {
      label: 'File',
      entries: [
        { label: 'New Project', onClick: onNewProject },
        { label: 'Open Folder', onClick: () => openFolder() },
        { label: 'Save (Ctrl+S)', onClick: () => saveActiveTab() },
        { label: 'Language Server Settings', onClick: () => onLanguageSettings?.() },
      ],
    },
    {
      label: 'Debug',
      entries: [
        // Targets need no project: they pass the path even when it is "".
        ...buildTargets.map((target) => ({ label: target.toUpperCase(), onClick: () => runTarget(target) })),
        ...deviceEntries,
        guarded({ label: 'List Devices', requiresProject: false, run: () => App.ListDevices() }),
        guarded({ label: 'Open DevTools', run: () => App.OpenDevTools(path) }),
      ],
    },
    ...(debug ? [{ label: 'Run', entries: runEntries(debug) }] : []),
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

  // The open menu's label, the highlighted entry (keyboard), and whether the
  // keyboard opened it: only then do the arrow keys, Enter and Escape belong to it.
  const [openMenu, setOpenMenu] = useState(null);
  const [active, setActive] = useState(-1);
  const [byKeyboard, setByKeyboard] = useState(false);
  // Opening Debug asks for the device list (the hook limits how often).
  const { refresh: refreshDevices } = devices;
  useEffect(() => {
    if (openMenu === 'Debug') refreshDevices();
  }, [openMenu, refreshDevices]);

  const all = [...menus, { label: 'Setup Wizard', onClick: onSetupWizard }, { label: 'About', onClick: onAbout }];

  // The keyboard reaches the menus from anywhere in the window, before the editor
  // and the terminal see the keys.
  const keys = useRef(null);
  keys.current = { all, openMenu, active, byKeyboard };
  useEffect(() => {
    const openAt = (index) => {
      const menu = keys.current.all[index];
      setOpenMenu(menu.label);
      setByKeyboard(true);
      setActive(menu.entries ? stepEntry(menu.entries, -1, 1) : -1);
    };
    const close = () => {
      setOpenMenu(null);
      setByKeyboard(false);
      setActive(-1);
    };
    const onKeyDown = (event) => {
      const { all: menus, openMenu: current, active: entry, byKeyboard: mine } = keys.current;
      // While a dialog is open its keys are its own.
      if (document.querySelector('.modal-overlay')) return;
      const letter = altLetter(event);
      if (letter) {
        const matching = menus.map((menu, index) => [menu, index]).filter(([menu]) => menu.label[0].toLowerCase() === letter);
        if (matching.length === 0) return;
        event.preventDefault();
        event.stopPropagation();
        // The same letter again moves on to the next menu that starts with it.
        const at = matching.findIndex(([menu]) => menu.label === current);
        const [target, index] = matching[(at + 1) % matching.length];
        // A menu without entries acts at once, as a click on it does.
        if (target.entries) openAt(index);
        else {
          close();
          target.onClick?.();
        }
        return;
      }
      if (!mine || current === null) return;
      const index = menus.findIndex((menu) => menu.label === current);
      const menu = menus[index];
      const handled = {
        ArrowDown: () => menu.entries && setActive(stepEntry(menu.entries, entry, 1)),
        ArrowUp: () => menu.entries && setActive(stepEntry(menu.entries, entry < 0 ? 0 : entry, -1)),
        ArrowRight: () => openAt((index + 1) % menus.length),
        ArrowLeft: () => openAt((index - 1 + menus.length) % menus.length),
        Escape: close,
        Enter: () => {
          close();
          if (!menu.entries) menu.onClick?.();
          else if (entry >= 0 && !menu.entries[entry]?.disabled) menu.entries[entry].onClick?.();
        },
      }[event.key];
      if (!handled) return;
      event.preventDefault();
      event.stopPropagation();
      handled();
    };
    // A press elsewhere closes a menu the keyboard opened.
    const onPointerDown = (event) => {
      if (keys.current.byKeyboard && !event.target?.closest?.('.nav-left')) close();
    };
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('mousedown', onPointerDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('mousedown', onPointerDown, true);
    };
  }, []);

  return (
    <header className="navbar">
      <div className="nav-left">
        {all.map((menu) => (
          <Menu
            key={menu.label}
            label={menu.label}
            entries={menu.entries}
            onClick={menu.onClick}
            open={openMenu === menu.label}
            active={active}
            onOpen={() => {
              setOpenMenu(menu.label);
              setByKeyboard(false);
              setActive(-1);
            }}
            onClose={() => {
              setOpenMenu((current) => (current === menu.label ? null : current));
              setByKeyboard(false);
              setActive(-1);
            }}
          />
        ))}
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
