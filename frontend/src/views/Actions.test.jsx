import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { GUARD_LINE, READY_LINE, Root } from './Root.jsx';
import { handleStartCalls, logText } from '../test/page.js';

const transport = window.__ketrilTransport;
const ROOT = '/p/app';
const TREE = { name: 'app', path: ROOT, isDir: true, children: null };

function renderPage(summary) {
  handleStartCalls();
  transport.handle('OpenFolderToDepth', TREE);
  transport.handle('GetProjectSummary', (path) => ({ path, ...summary }));
  return render(<Root />);
}

const menuEntry = (menu, entry) =>
  within(screen.getByText(menu, { selector: '.menu-label' }).closest('.menu')).getByText(entry, { selector: '.drop p' });

async function openProject() {
  fireEvent.click(menuEntry('File', 'Open Folder'));
  await waitFor(() => expect(transport.calls('GetProjectSummary')).toHaveLength(1));
}

const card = (container) => {
  const stats = container.querySelector('.project-stats');
  return [
    container.querySelector('.project-name').textContent,
    container.querySelector('.project-meta').textContent,
    stats && [...stats.children].map((chip) => chip.textContent),
  ];
};

describe('project card', () => {
  it('shows the no-project texts before a folder is opened', () => {
    const { container } = renderPage({});
    expect(card(container)).toEqual(['No Flutter Project', 'Open a folder with pubspec.yaml', null]);
    expect(container.querySelector('.assistant-panel .stitle').textContent).toBe('FLUTTER ASSISTANT');
  });

  it.each([
    [
      'a full summary',
      { name: 'shop', version: '1.2.0+3', sdk: '>=3.0.0 <4.0.0', dependencyCount: 4, devDependencyCount: 2, hasPubspec: true },
      ['shop', 'v1.2.0+3 \u2022 SDK >=3.0.0 <4.0.0', ['4 deps', '2 dev']],
    ],
    [
      'empty version and sdk, missing counts',
      { name: 'bare', version: '', sdk: '', hasPubspec: true },
      ['bare', 'v0.0.0 \u2022 SDK unknown', ['0 deps', '0 dev']],
    ],
    [
      'a pubspec without a name',
      { name: '', version: '1.0.0', sdk: '^3.5.0', dependencyCount: 0, devDependencyCount: 1, hasPubspec: true },
      ['No Flutter Project', 'v1.0.0 \u2022 SDK ^3.5.0', ['0 deps', '1 dev']],
    ],
    [
      'a folder without a pubspec',
      { name: '', version: '', sdk: '', dependencyCount: 0, devDependencyCount: 0, hasPubspec: false },
      ['No Flutter Project', 'Open a folder with pubspec.yaml', null],
    ],
    [
      'a project whose pubspec is too large to read',
      { name: '', hasPubspec: true, summaryError: 'pubspec.yaml is larger than 16 MiB; its summary was not read' },
      ['app', 'Project details not read: pubspec.yaml is too large', null],
    ],
  ])('shows %s', async (_case, summary, shown) => {
    const { container } = renderPage(summary);
    await openProject();
    await waitFor(() => expect(card(container)).toEqual(shown));
  });

  it('Refresh Info reloads the open project and clears the card with none open', async () => {
    const { container } = renderPage({ name: 'shop', version: '1.0.0', sdk: '^3.0.0', hasPubspec: true });
    fireEvent.click(menuEntry('Project', 'Refresh Info'));
    expect(transport.calls('GetProjectSummary')).toEqual([]);
    expect(card(container)[0]).toBe('No Flutter Project');
    await openProject();
    await waitFor(() => expect(card(container)[0]).toBe('shop'));
    fireEvent.click(menuEntry('Project', 'Refresh Info'));
    expect(transport.calls('GetProjectSummary')).toEqual([[ROOT], [ROOT]]);
  });
});

describe('quick buttons', () => {
  const buttons = (container) =>
    [...container.querySelectorAll('.quick-grid .quick-btn')].map((button) => [
      button.textContent,
      button.querySelector('i').className,
    ]);

  it('holds the five quick actions, refused without a project, while Doctor always runs', async () => {
    const { container } = renderPage({});
    expect(buttons(container)).toEqual([
      ['Pub Get', 'fas fa-download'],
      ['Analyze', 'fas fa-magnifying-glass-chart'],
      ['Test', 'fas fa-vial'],
      ['Format', 'fas fa-wand-magic-sparkles'],
      ['Clean + Get', 'fas fa-broom'],
    ]);
    const before = transport.sent.length;
    for (const button of container.querySelectorAll('.quick-btn')) fireEvent.click(button);
    fireEvent.click(container.querySelector('.wide-action'));
    expect(transport.sent.slice(before).map(({ op, args }) => [op, args])).toEqual([['FlutterDoctor', []]]);
    expect(container.querySelector('.wide-action').textContent).toBe('Doctor');
    expect(container.querySelector('.wide-action i').className).toBe('fas fa-stethoscope');
    expect(await logText()).toBe(READY_LINE + GUARD_LINE.repeat(5));
  });

  it('runs each quick action on the open project', async () => {
    const { container } = renderPage({ hasPubspec: true });
    await openProject();
    const before = transport.sent.length;
    for (const button of container.querySelectorAll('.quick-btn')) fireEvent.click(button);
    expect(transport.sent.slice(before).map(({ op, args }) => [op, args])).toEqual([
      ['PubGet', [ROOT]],
      ['AnalyzeProject', [ROOT]],
      ['TestProject', [ROOT]],
      ['FormatProject', [ROOT]],
      ['CleanProject', [ROOT]],
    ]);
    expect(await logText()).toBe(READY_LINE);
  });
});
