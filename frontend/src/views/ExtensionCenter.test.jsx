import { describe, expect, it } from 'vitest';
import { fireEvent, render, waitFor, within } from '@testing-library/react';
import { READY_LINE, Root } from './Root.jsx';
import { EXTENSION_GUARD_LINE } from './ExtensionCenter.jsx';
import { handleStartCalls, menuEntry, logText } from '../test/page.js';

const transport = window.__ketrilTransport;
const PROJECT = { name: 'app', path: '/work/app', isDir: true, children: null };

const CATALOGUE = [
  {
    id: 'flutter-core',
    name: 'Flutter Core',
    description: 'Everyday Flutter commands',
    author: 'Ketril',
    version: '2.1.0',
    builtIn: true,
    commands: [
      { id: 'doctor', title: 'Doctor', command: 'flutter doctor', icon: 'fa-stethoscope', requiresProject: false },
      { id: 'get', title: 'Pub Get', command: 'flutter pub get', icon: 'fa-download', requiresProject: true },
    ],
  },
  {
    id: 'vsc.tools',
    name: 'Imported Tools',
    description: '',
    author: '',
    version: '',
    builtIn: false,
    commands: [
      {
        id: 'vsc.tools.lint',
        title: 'Lint',
        command: '',
        icon: '',
        requiresProject: false,
        unsupported: true,
        note: 'VS Code command; runs inside VS Code only.',
      },
    ],
  },
  { id: 'empty', name: 'Empty', description: null, author: null, version: null, builtIn: false, commands: null },
];

function renderPage({ extensions = CATALOGUE } = {}) {
  handleStartCalls({ extensions });
  transport.handle('OpenFolderToDepth', PROJECT);
  transport.handle('GetProjectSummary', (path) => ({ name: 'app', path, hasPubspec: true }));
  return render(<Root />);
}

const names = (container) => [...container.querySelectorAll('.extension-name')].map((n) => n.textContent);

async function openCenter(container) {
  await waitFor(() => expect(transport.calls('GetExtensions')).toHaveLength(1));
  fireEvent.click(menuEntry('Extensions', 'Extension Center'));
  await waitFor(() => expect(names(container)).toHaveLength(CATALOGUE.length));
  return container.querySelector('.extensions-card');
}

const commandButton = (card, title) => within(card).getByText(title).closest('button');

describe('Extension Center cards', () => {
  it('draws each extension with its details, badge, description and command buttons', async () => {
    const { container } = renderPage();
    const card = await openCenter(container);
    expect(within(card).getByText('EXTENSION CENTER').className).toBe('rainbow-text');
    expect([...card.querySelectorAll('.extensions-header button')].map((b) => b.textContent)).toEqual([
      'Install JSON / VSIX',
      'Refresh',
      'Close',
    ]);

    const cards = [...card.querySelectorAll('.extension-card')].map((c) => ({
      name: c.querySelector('.extension-name').textContent,
      meta: c.querySelector('.extension-meta').textContent,
      badge: [c.querySelector('.badge').className, c.querySelector('.badge').textContent],
      description: c.querySelector('p').textContent,
      buttons: [...c.querySelectorAll('.extension-command-grid button')].map((b) => [
        b.textContent,
        b.querySelector('i').className,
        b.title,
        b.className,
      ]),
    }));
    expect(cards).toEqual([
      {
        name: 'Flutter Core',
        meta: 'Built-in \u2022 Ketril \u2022 v2.1.0',
        badge: ['badge builtin', '2 commands'],
        description: 'Everyday Flutter commands',
        buttons: [
          ['Doctor', 'fas fa-stethoscope', 'flutter doctor', 'tile-btn'],
          ['Pub Get', 'fas fa-download', 'flutter pub get', 'tile-btn'],
        ],
      },
      {
        name: 'Imported Tools',
        meta: 'Installed \u2022 Unknown \u2022 v1.0.0',
        badge: ['badge', '1 commands'],
        description: '',
        buttons: [['Lint', 'fas fa-terminal', 'VS Code command; runs inside VS Code only.', 'tile-btn unsupported-command']],
      },
      {
        name: 'Empty',
        meta: 'Installed \u2022 Unknown \u2022 v1.0.0',
        badge: ['badge', '0 commands'],
        description: '',
        buttons: [],
      },
    ]);
    // Opening the Center shows the catalogue as loaded; it does not ask again.
    expect(transport.calls('GetExtensions')).toHaveLength(1);
  });
});

describe('running extension commands', () => {
  it('without a project: refuses a project command, runs the others with "" and shows rejections', async () => {
    const { container } = renderPage();
    const card = await openCenter(container);
    transport.handle('RunExtensionCommand', (extensionId) => {
      if (extensionId === 'vsc.tools') throw new Error('extension command not found');
    });

    fireEvent.click(commandButton(card, 'Pub Get'));
    expect(transport.calls('RunExtensionCommand')).toEqual([]);
    expect(await logText()).toBe(READY_LINE + EXTENSION_GUARD_LINE);

    fireEvent.click(commandButton(card, 'Doctor'));
    fireEvent.click(commandButton(card, 'Lint'));
    expect(transport.calls('RunExtensionCommand')).toEqual([
      ['flutter-core', 'doctor', ''],
      ['vsc.tools', 'vsc.tools.lint', ''],
    ]);
    await waitFor(async () =>
      expect(await logText()).toBe(READY_LINE + EXTENSION_GUARD_LINE + '[EXTENSION] extension command not found\n'),
    );
  });

  it('with a project open: passes its folder and adds nothing on success', async () => {
    const { container } = renderPage();
    fireEvent.click(menuEntry('File', 'Open Folder'));
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toEqual([[PROJECT.path]]));
    const card = await openCenter(container);
    transport.handle('RunExtensionCommand', undefined);

    fireEvent.click(commandButton(card, 'Pub Get'));
    expect(transport.calls('RunExtensionCommand')).toEqual([['flutter-core', 'get', PROJECT.path]]);
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(await logText()).toBe(READY_LINE);
  });
});

describe('installing and reloading', () => {
  const INSTALLED = { id: 'mine', name: 'Mine', builtIn: false, commands: [] };

  it('installs from the header button and reloads; a cancel adds nothing; a failure is one line', async () => {
    const { container } = renderPage();
    const card = await openCenter(container);
    const install = () => fireEvent.click(within(card).getByText('Install JSON / VSIX'));

    transport.handle('InstallExtensionFromFile', null);
    install();
    await waitFor(() => expect(transport.calls('InstallExtensionFromFile')).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(transport.calls('GetExtensions')).toHaveLength(1);
    expect(await logText()).toBe(READY_LINE);

    transport.handle('InstallExtensionFromFile', INSTALLED);
    transport.handle('GetExtensions', [...CATALOGUE, INSTALLED]);
    install();
    await waitFor(() => expect(names(container)).toEqual(['Flutter Core', 'Imported Tools', 'Empty', 'Mine']));
    expect(transport.calls('GetExtensions')).toHaveLength(2);

    transport.handle('InstallExtensionFromFile', () => {
      throw new Error('the .vsix package holds no extension/package.json');
    });
    install();
    await waitFor(async () =>
      expect(await logText()).toBe(
        READY_LINE + '[EXTENSION] Install failed: the .vsix package holds no extension/package.json\n',
      ),
    );
    expect(transport.calls('GetExtensions')).toHaveLength(2);
  });

  it('refreshes on demand and keeps the list when the reload fails', async () => {
    const { container } = renderPage();
    const card = await openCenter(container);

    transport.handle('GetExtensions', [CATALOGUE[0]]);
    fireEvent.click(within(card).getByText('Refresh'));
    await waitFor(() => expect(names(container)).toEqual(['Flutter Core']));

    transport.handle('GetExtensions', () => {
      throw new Error('unreadable');
    });
    fireEvent.click(within(card).getByText('Refresh'));
    await waitFor(() => expect(transport.calls('GetExtensions')).toHaveLength(3));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(names(container)).toEqual(['Flutter Core']);
    expect(await logText()).toBe(READY_LINE);
  });
});
