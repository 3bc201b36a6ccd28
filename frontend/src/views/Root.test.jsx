import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { GUARD_LINE, READY_LINE, Root } from './Root.jsx';
import { LOOKING_FOR_DEVICES, noDeviceLine, stepEntry } from './TopBar.jsx';
import { menuEntry, logText } from '../test/page.js';

const transport = window.__ketrilTransport;
const PROJECT = { name: 'app', path: '/work/app', isDir: true, children: null };

function renderPage({ version = 'Flutter 3.24.0 • channel stable', project = null } = {}) {
  transport.handle('GetFlutterVersion', () => {
    if (version instanceof Error) throw version;
    return version;
  });
  transport.handle('GetToolsByVersion', []);
  transport.handle('GetExtensions', []);
  transport.handle('OpenFolderToDepth', project);
  transport.handle('GetProjectSummary', (path) => ({ name: 'app', path, hasPubspec: true }));
  return render(<Root />);
}

const callsSince = (count) => transport.sent.slice(count).map(({ op, args }) => [op, args]);

async function openProject() {
  fireEvent.click(menuEntry('File', 'Open Folder'));
  await waitFor(() => expect(transport.calls('GetProjectSummary')).toEqual([[PROJECT.path]]));
}

describe('top bar', () => {
  it('lists the ten menus and their entries in order', () => {
    const { container } = renderPage();
    const menus = [...container.querySelectorAll('.nav-left > .menu')].map((menu) => [
      menu.querySelector('.menu-label').textContent,
      [...menu.querySelectorAll('.drop p')].map((p) => p.textContent),
    ]);
    const targets = ['APK', 'APPBUNDLE', 'IOS', 'WINDOWS', 'MACOS', 'LINUX', 'WEB'];
    expect(menus).toEqual([
      ['File', ['New Project', 'Open Folder', 'Save (Ctrl+S)', 'Language Server Settings']],
      ['Debug', [...targets, 'List Devices', 'Open DevTools']],
      [
        'Run',
        [
          'Start Debugging (F5)',
          'Run Without Debugging (Ctrl+F5)',
          'Stop (Shift+F5)',
          'Restart (Ctrl+Shift+F5)',
          '\u2003 Hot Reload on Save: Never',
          '\u2713 Hot Reload on Save: On Manual Save',
          '\u2003 Hot Reload on Save: On Every Save',
        ],
      ],
      ['Project', ['Pub Get', 'Analyze', 'Test', 'Format', 'Clean + Get', 'Open Folder', 'Refresh Info']],
      ['Packages', ['Pub Get', 'Pub Upgrade', 'Pub Outdated', 'Repair Cache']],
      ['Quality', ['Flutter Doctor', 'Devices', 'Analyze', 'Tests', 'Build Runner', 'DevTools']],
      ['Extensions', ['Extension Center', 'Install JSON / VSIX']],
      ['Build', targets],
      ['Setup Wizard', []],
      ['About', []],
    ]);
    expect(container.querySelector('.nav-center.rainbow-text').textContent).toBe('KETRIL UNIVERSAL BUILDER');
  });

  it.each([
    ['Flutter Unknown', 'Flutter : Unknown'],
    ['Flutter 3.24.0 • channel stable • Dart 3.5.0', 'Flutter : 3.24.0'],
    [new Error('no flutter'), 'Flutter : N/A'],
  ])('shows the version from %j as %j', async (version, shown) => {
    const { container } = renderPage({ version });
    expect(container.querySelector('.version-box').textContent).toBe('Flutter : Checking...');
    await waitFor(() => expect(container.querySelector('.version-box').textContent).toBe(shown));
  });
});

describe('project guard', () => {
  it('refuses project actions without a project, with one line and no call', async () => {
    renderPage();
    const refused = [
      ['Project', 'Pub Get'],
      ['Project', 'Open Folder'],
      ['Packages', 'Repair Cache'],
      ['Quality', 'Analyze'],
      ['Quality', 'DevTools'],
      ['Debug', 'Open DevTools'],
    ];
    const before = transport.sent.length;
    for (const [menu, entry] of refused) fireEvent.click(menuEntry(menu, entry));
    expect(callsSince(before)).toEqual([]);
    expect(await logText()).toBe(READY_LINE + GUARD_LINE.repeat(refused.length));
  });

  it('lets targets, devices and doctor through with "" as the path', async () => {
    renderPage();
    const before = transport.sent.length;
    fireEvent.click(menuEntry('Build', 'APK'));
    fireEvent.click(menuEntry('Debug', 'APK'));
    fireEvent.click(menuEntry('Debug', 'APPBUNDLE'));
    fireEvent.click(menuEntry('Debug', 'List Devices'));
    fireEvent.click(menuEntry('Quality', 'Flutter Doctor'));
    fireEvent.click(menuEntry('Quality', 'Devices'));
    fireEvent.click(menuEntry('Project', 'Refresh Info'));
    // No device list has been read, so the mobile targets find no device.
    expect(callsSince(before)).toEqual([
      ['BuildPlatform', ['', 'apk']],
      ['ListDevices', []],
      ['FlutterDoctor', []],
      ['ListDevices', []],
    ]);
    expect(await logText()).toBe(READY_LINE + noDeviceLine('Android').repeat(2));
  });

  it('prints a rejected call that nothing waits for as an [ERROR] line', async () => {
    renderPage({ project: PROJECT });
    transport.handle('BuildPlatform', () => {
      throw new Error('bridge: BuildPlatform expects 2 arguments');
    });
    transport.handle('FlutterDoctor', () => {
      throw new Error('shell is not running');
    });
    transport.handle('CreateProject', () => {
      throw new Error('create failed');
    });
    fireEvent.click(menuEntry('Build', 'APK'));
    fireEvent.click(menuEntry('Quality', 'Flutter Doctor'));
    fireEvent.click(menuEntry('File', 'New Project'));
    fireEvent.click(screen.getByText('Create'));
    await waitFor(async () =>
      expect(await logText()).toBe(
        READY_LINE +
          '[ERROR] bridge: BuildPlatform expects 2 arguments\n' +
          '[ERROR] shell is not running\n' +
          '[ERROR] create failed\n',
      ),
    );
  });

  it('runs each project action on the open project', async () => {
    renderPage({ project: PROJECT });
    await openProject();
    const p = PROJECT.path;
    const table = [
      ['Project', 'Pub Get', 'PubGet', [p]],
      ['Project', 'Analyze', 'AnalyzeProject', [p]],
      ['Project', 'Test', 'TestProject', [p]],
      ['Project', 'Format', 'FormatProject', [p]],
      ['Project', 'Clean + Get', 'CleanProject', [p]],
      ['Project', 'Open Folder', 'OpenProjectDirectory', [p]],
      ['Project', 'Refresh Info', 'GetProjectSummary', [p]],
      ['Packages', 'Pub Get', 'PubGet', [p]],
      ['Packages', 'Pub Upgrade', 'PubUpgrade', [p]],
      ['Packages', 'Pub Outdated', 'PubOutdated', [p]],
      ['Packages', 'Repair Cache', 'RepairPubCache', [p]],
      ['Quality', 'Analyze', 'AnalyzeProject', [p]],
      ['Quality', 'Tests', 'TestProject', [p]],
      ['Quality', 'Build Runner', 'RunBuildRunner', [p]],
      ['Quality', 'DevTools', 'OpenDevTools', [p]],
      ['Debug', 'Open DevTools', 'OpenDevTools', [p]],
      ['Debug', 'LINUX', 'RunOnDevice', [p, 'linux']],
      ['Debug', 'WEB', 'RunOnDevice', [p, 'chrome']],
      ['Build', 'WEB', 'BuildPlatform', [p, 'web']],
    ];
    for (const [menu, entry, op, args] of table) {
      const before = transport.sent.length;
      fireEvent.click(menuEntry(menu, entry));
      expect(callsSince(before), `${menu} > ${entry}`).toEqual([[op, args]]);
    }
    expect(await logText()).toBe(READY_LINE);
  });
});

describe('devices', () => {
  const debugLabel = () => screen.getByText('Debug', { selector: '.menu-label' });
  const openDebug = () => fireEvent.mouseEnter(debugLabel().closest('.menu'));
  const closeDebug = () => fireEvent.mouseLeave(debugLabel().closest('.menu'));
  const answer = (op, reply) => {
    const call = transport.sent.filter((sent) => sent.op === op).at(-1);
    transport.deliver([{ k: 'r', id: call.id, ...reply }]);
  };
  const DEVICES = [
    { id: 'linux', name: 'Linux', platform: 'linux-x64', emulator: false },
    { id: 'emulator-5554', name: 'sdk gphone64', platform: 'android-x64', emulator: true },
    { id: 'R58M', name: 'Galaxy', platform: 'android-arm64', emulator: false },
    { id: '00008101-AB', name: 'iPhone', platform: 'ios', emulator: false },
  ];

  it('lists the devices when Debug opens, runs on the chosen one and asks again only after a while', async () => {
    let now = 1000000;
    const clock = vi.spyOn(Date, 'now').mockImplementation(() => now);
    try {
      renderPage({ project: PROJECT });
      await openProject();
      openDebug();
      expect(transport.calls('GetDevices')).toEqual([[]]);
      expect(menuEntry('Debug', LOOKING_FOR_DEVICES).className).toBe('disabled');
      answer('GetDevices', { ok: true, v: DEVICES });
      await waitFor(() => expect(menuEntry('Debug', 'Galaxy (android-arm64)')).toBeTruthy());
      expect(screen.queryByText(LOOKING_FOR_DEVICES)).toBeNull();

      const before = transport.sent.length;
      fireEvent.click(menuEntry('Debug', 'Galaxy (android-arm64)'));
      // The menu closes once an entry is chosen.
      expect(debugLabel().closest('.menu').className).toBe('menu');
      fireEvent.click(menuEntry('Debug', 'APK'));
      fireEvent.click(menuEntry('Debug', 'APPBUNDLE'));
      fireEvent.click(menuEntry('Debug', 'IOS'));
      fireEvent.click(menuEntry('Debug', 'MACOS'));
      expect(callsSince(before)).toEqual([
        ['RunOnDevice', [PROJECT.path, 'R58M']],
        ['RunOnDevice', [PROJECT.path, 'emulator-5554']],
        ['RunOnDevice', [PROJECT.path, 'emulator-5554']],
        ['RunOnDevice', [PROJECT.path, '00008101-AB']],
        ['RunOnDevice', [PROJECT.path, 'macos']],
      ]);

      closeDebug();
      now += 1000;
      openDebug();
      expect(transport.calls('GetDevices')).toHaveLength(1);
      closeDebug();
      now += 5000;
      openDebug();
      expect(transport.calls('GetDevices')).toHaveLength(2);
      expect(await logText()).toBe(READY_LINE);
    } finally {
      clock.mockRestore();
    }
  });

  it('shows a failed device query as a disabled entry and then finds no phone', async () => {
    renderPage();
    openDebug();
    answer('GetDevices', { ok: false, err: 'flutter was not found on the search path' });
    const entry = await waitFor(() => menuEntry('Debug', 'flutter was not found on the search path'));
    expect(entry.className).toBe('disabled');
    const before = transport.sent.length;
    fireEvent.click(entry);
    expect(debugLabel().closest('.menu').className).toBe('menu open');
    fireEvent.click(menuEntry('Debug', 'APK'));
    fireEvent.click(menuEntry('Debug', 'IOS'));
    expect(callsSince(before)).toEqual([]);
    expect(await logText()).toBe(READY_LINE + noDeviceLine('Android') + noDeviceLine('iOS'));
  });

  it('refuses a device without a project', async () => {
    renderPage();
    openDebug();
    answer('GetDevices', { ok: true, v: DEVICES.slice(0, 1) });
    const entry = await waitFor(() => menuEntry('Debug', 'Linux (linux-x64)'));
    const before = transport.sent.length;
    fireEvent.click(entry);
    expect(callsSince(before)).toEqual([]);
    expect(await logText()).toBe(READY_LINE + GUARD_LINE);
  });
});

describe('window handlers', () => {
  it('takes Ctrl+S and Cmd+S for saving but leaves Ctrl+Shift+S alone', () => {
    renderPage();
    fireEvent.click(screen.getByText('About', { selector: '.menu-label' }));
    // fireEvent returns false when the page suppressed the key's default action.
    expect(fireEvent.keyDown(window, { key: 's', ctrlKey: true })).toBe(false);
    expect(fireEvent.keyDown(window, { key: 's', metaKey: true })).toBe(false);
    expect(fireEvent.keyDown(window, { key: 'S', ctrlKey: true, shiftKey: true })).toBe(true);
    expect(fireEvent.keyDown(window, { key: 's' })).toBe(true);
    // No tab is open, so there is nothing to save.
    expect(transport.calls('SaveFile')).toEqual([]);
  });
});

describe('overlays', () => {
  it('creates a project from the New Project dialog and keeps the name', async () => {
    const { container } = renderPage();
    fireEvent.click(menuEntry('File', 'New Project'));
    const input = screen.getByPlaceholderText('Project name...');
    expect(document.activeElement).toBe(input);
    expect(screen.getByText('New Project', { selector: 'h3' })).toBeTruthy();
    fireEvent.change(input, { target: { value: 'my_app' } });
    fireEvent.click(screen.getByText('Create'));
    expect(transport.calls('CreateProject')).toEqual([['my_app']]);
    expect(container.querySelector('.modal-overlay')).toBeNull();

    fireEvent.click(menuEntry('File', 'New Project'));
    expect(screen.getByPlaceholderText('Project name...').value).toBe('my_app');
    fireEvent.click(screen.getByText('Cancel'));
    expect(container.querySelector('.modal-overlay')).toBeNull();
    expect(transport.calls('CreateProject')).toHaveLength(1);
  });

  it.each([
    ['Setup Wizard', null],
    ['About', null],
    ['Extension Center', 'Extensions'],
  ])('opens %s and closes it again with its own button', (name, menu) => {
    const { container } = renderPage();
    if (menu) fireEvent.click(menuEntry(menu, name));
    else fireEvent.click(screen.getByText(name, { selector: '.menu-label' }));
    const overlay = container.querySelector('.modal-overlay');
    expect(overlay).not.toBeNull();
    fireEvent.click(overlay); // the dimmed layer itself does nothing
    expect(container.querySelector('.modal-overlay')).not.toBeNull();
    fireEvent.click(within(overlay).getByText('Close'));
    expect(container.querySelector('.modal-overlay')).toBeNull();
  });

  it.each([
    ['New Project', 'File', 'Escape', 0],
    ['New Project', 'File', 'Enter', 1],
    ['Setup Wizard', null, 'Escape', 0],
    ['Setup Wizard', null, 'Enter', null], // several actions: Enter picks none
    ['About', null, 'Escape', 0],
    ['About', null, 'Enter', 0],
    ['Extension Center', 'Extensions', 'Escape', 0],
  ])('%s answers %s', (name, menu, key, created) => {
    const { container } = renderPage();
    if (menu) fireEvent.click(menuEntry(menu, name));
    else fireEvent.click(screen.getByText(name, { selector: '.menu-label' }));
    fireEvent.keyDown(document.activeElement ?? window, { key });
    const stillOpen = created === null;
    expect(container.querySelector('.modal-overlay') !== null).toBe(stillOpen);
    if (!stillOpen) expect(transport.calls('CreateProject')).toHaveLength(created);
  });

  it('reports a failed extension install and reloads the catalogue after a good one', async () => {
    renderPage();
    await waitFor(() => expect(transport.calls('GetExtensions')).toHaveLength(1));
    transport.handle('InstallExtensionFromFile', () => {
      throw new Error('invalid extension: id, name, and commands are required');
    });
    fireEvent.click(menuEntry('Extensions', 'Install JSON / VSIX'));
    await waitFor(async () =>
      expect(await logText()).toBe(
        READY_LINE + '[EXTENSION] Install failed: invalid extension: id, name, and commands are required\n',
      ),
    );

    transport.handle('InstallExtensionFromFile', { id: 'x', name: 'X', commands: [] });
    fireEvent.click(menuEntry('Extensions', 'Install JSON / VSIX'));
    await waitFor(() => expect(transport.calls('GetExtensions')).toHaveLength(2));
  });
});

describe('resizable panels', () => {
  const drag = (handle, from, to) => {
    fireEvent.mouseDown(handle, { button: 0, clientX: from, clientY: from });
    fireEvent.mouseMove(window, { clientX: to, clientY: to });
    fireEvent.mouseUp(window);
  };

  it('drags the sidebar and terminal within their limits and remembers the sizes', () => {
    window.localStorage.clear();
    const { container, unmount } = renderPage();
    const sidebar = () => container.querySelector('.sidebar');
    const terminal = () => container.querySelector('.terminal');
    expect(sidebar().style.width).toBe('250px');
    expect(terminal().style.height).toBe('200px');

    drag(container.querySelector('.resize-handle-x'), 250, 330);
    drag(container.querySelector('.resize-handle-y'), 500, 400); // upwards grows the terminal
    expect(sidebar().style.width).toBe('330px');
    expect(terminal().style.height).toBe('300px');
    fireEvent.mouseMove(window, { clientX: 0, clientY: 0 }); // after the drag: nothing moves
    expect(sidebar().style.width).toBe('330px');

    drag(container.querySelector('.resize-handle-x'), 330, -5000);
    drag(container.querySelector('.resize-handle-y'), 0, 5000);
    expect(sidebar().style.width).toBe('160px');
    expect(terminal().style.height).toBe('80px');
    expect(window.localStorage.getItem('ketril.sidebarWidth')).toBe('160');
    // The largest size leaves room for the rest of the window.
    drag(container.querySelector('.resize-handle-y'), 5000, 0);
    expect(terminal().style.height).toBe(`${Math.min(900, window.innerHeight - 200)}px`);

    unmount();
    window.localStorage.setItem('ketril.sidebarWidth', '420');
    window.localStorage.setItem('ketril.terminalHeight', 'not a number');
    const again = renderPage().container;
    expect(again.querySelector('.sidebar').style.width).toBe('420px');
    expect(again.querySelector('.terminal').style.height).toBe('200px');
    window.localStorage.clear();
  });
});

describe('menus from the keyboard', () => {
  const alt = (letter) => fireEvent.keyDown(window, { key: letter, code: `Key${letter.toUpperCase()}`, altKey: true });
  const key = (name) => fireEvent.keyDown(document.activeElement ?? window, { key: name });
  const openMenus = (container) => [...container.querySelectorAll('.menu.open .menu-label')].map((e) => e.textContent);
  const activeEntry = (container) => container.querySelector('.menu.open .drop p.active')?.textContent ?? null;

  it('opens a menu with Alt and its letter, moves with the arrows, chooses with Enter and closes with Escape', async () => {
    const { container } = renderPage({ project: PROJECT });
    expect(alt('f')).toBe(false);
    expect(openMenus(container)).toEqual(['File']);
    expect(activeEntry(container)).toBe('New Project');
    key('ArrowUp'); // wraps to the last entry
    expect(activeEntry(container)).toBe('Language Server Settings');
    key('ArrowDown');
    key('ArrowDown');
    expect(activeEntry(container)).toBe('Open Folder');
    expect(key('Enter')).toBe(false);
    expect(openMenus(container)).toEqual([]);
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toEqual([[PROJECT.path]]));

    // Project and Packages share their letter: pressing it again moves on.
    alt('p');
    expect(openMenus(container)).toEqual(['Project']);
    alt('p');
    expect(openMenus(container)).toEqual(['Packages']);
    key('ArrowRight');
    expect([openMenus(container), activeEntry(container)]).toEqual([['Quality'], 'Flutter Doctor']);
    key('ArrowLeft');
    key('ArrowLeft');
    expect(openMenus(container)).toEqual(['Project']);
    const before = transport.sent.length;
    key('Escape');
    expect(openMenus(container)).toEqual([]);
    expect(callsSince(before)).toEqual([]);
    // With no menu open the arrows and Enter are left alone.
    expect(key('ArrowDown')).toBe(true);
    expect(key('Enter')).toBe(true);

    alt('q');
    key('Enter');
    expect(callsSince(before)).toEqual([['FlutterDoctor', []]]);

    // A menu without entries acts at once; a press elsewhere closes an open menu.
    alt('a');
    expect(container.querySelector('.modal-overlay')).not.toBeNull();
    expect(alt('f')).toBe(true); // a dialog keeps its keys
    expect(openMenus(container)).toEqual([]);
    fireEvent.click(within(container.querySelector('.modal-overlay')).getByText('Close'));
    alt('b');
    fireEvent.mouseDown(container.querySelector('.editor-area'));
    expect(openMenus(container)).toEqual([]);
    // Letters no menu starts with stay with the page.
    expect(alt('z')).toBe(true);
    expect(container.querySelector('.navbar [title]')).toBeNull();
  });

  it('a menu whose entry was chosen opens again when the pointer moves over it, without leaving first', () => {
    const { container } = renderPage({ project: PROJECT });
    const menu = [...container.querySelectorAll('.menu')].find((m) => m.querySelector('.menu-label').textContent === 'Quality');
    fireEvent.mouseEnter(menu);
    fireEvent.click(within(menu).getByText('Flutter Doctor'));
    expect(openMenus(container)).toEqual([]);
    fireEvent.mouseMove(menu.querySelector('.menu-label'));
    expect(openMenus(container)).toEqual(['Quality']);
  });

  it('a click on a label opens its menu without a hover, and a second click keeps it open', () => {
    const { container } = renderPage({ project: PROJECT });
    const label = (name) => screen.getByText(name, { selector: '.menu-label' });
    fireEvent.click(label('Packages'));
    expect(openMenus(container)).toEqual(['Packages']);
    fireEvent.click(label('Packages'));
    expect(openMenus(container)).toEqual(['Packages']);
    fireEvent.click(label('Quality'));
    expect(openMenus(container)).toEqual(['Quality']);
    // The entry's click closes the menu; it does not reach the label and open it again.
    const before = transport.sent.length;
    fireEvent.click(menuEntry('Quality', 'Flutter Doctor'));
    expect(openMenus(container)).toEqual([]);
    expect(callsSince(before)).toEqual([['FlutterDoctor', []]]);
  });

  it.each([
    // entries (x = disabled), from, step -> index
    ['ooo', -1, 1, 0],
    ['ooo', 2, 1, 0],
    ['ooo', 0, -1, 2],
    ['oxo', 0, 1, 2],
    ['xxo', -1, 1, 2],
    ['xxx', -1, 1, -1],
  ])('in %s from %i by %i the keyboard reaches %i', (shape, from, step, index) => {
    const entries = [...shape].map((mark) => ({ disabled: mark === 'x' }));
    expect(stepEntry(entries, from, step)).toBe(index);
  });
});
