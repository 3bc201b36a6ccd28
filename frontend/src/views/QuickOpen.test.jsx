import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { GUARD_LINE, READY_LINE, Root } from './Root.jsx';
import { handleStartCalls, logText, menuEntry, handleTextReads } from '../test/page.js';

const transport = window.__ketrilTransport;
const ROOT = '/p/app';
const FILES = ['lib/main.dart', 'lib/src/main_screen.dart', 'pubspec.yaml', 'test/widget_test.dart'];

async function renderProject(listing = { files: FILES, truncated: false }) {
  handleStartCalls();
  transport.handle('OpenFolderToDepth', { name: 'app', path: ROOT, isDir: true, children: null });
  transport.handle('GetProjectSummary', { name: 'app', hasPubspec: true });
  handleTextReads((path) => `text of ${path}`);
  transport.handle('ListProjectFiles', () => {
    if (listing instanceof Error) throw listing;
    return listing;
  });
  const view = render(<Root />);
  fireEvent.click(menuEntry('File', 'Open Folder'));
  await waitFor(() => expect(transport.calls('GetProjectSummary')).toHaveLength(1));
  return view;
}

const ctrlP = () => fireEvent.keyDown(window, { key: 'p', ctrlKey: true });
const shown = (c) => [...c.querySelectorAll('.quick-open-list li .quick-open-path')].map((li) => li.textContent);
const selected = (c) => c.querySelector('.quick-open-list li.selected .quick-open-path')?.textContent;

describe('quick open', () => {
  it('lists the project files, narrows them as typed, moves with arrows and opens with Enter', async () => {
    const { container } = await renderProject();
    expect(ctrlP()).toBe(false);
    expect(transport.calls('ListProjectFiles')).toEqual([[ROOT]]);
    await waitFor(() => expect(shown(container)).toHaveLength(4));
    const input = container.querySelector('.quick-open-input');
    expect(document.activeElement).toBe(input);

    fireEvent.change(input, { target: { value: 'main' } });
    expect(shown(container)).toEqual(['lib/main.dart', 'lib/src/main_screen.dart']);
    expect(selected(container)).toBe('lib/main.dart');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' }); // stays on the last
    expect(selected(container)).toBe('lib/src/main_screen.dart');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(container.querySelector('.quick-open')).toBeNull();
    await waitFor(() => expect(container.querySelector('.tab.active .tab-name')?.textContent).toBe('main_screen.dart'));
    expect(transport.calls('ReadFileForEditor')).toEqual([[`${ROOT}/lib/src/main_screen.dart`]]);

    // Each opening reads the list again; Escape closes without opening anything.
    ctrlP();
    expect(transport.calls('ListProjectFiles')).toHaveLength(2);
    fireEvent.keyDown(container.querySelector('.quick-open-input'), { key: 'Escape' });
    expect(container.querySelector('.quick-open')).toBeNull();
    expect(transport.calls('ReadFileForEditor')).toHaveLength(1);
  });

  it('shows a failed listing and says so when nothing matches', async () => {
    const { container } = await renderProject(new Error('open /p/app: permission denied'));
    ctrlP();
    await waitFor(() =>
      expect(container.querySelector('.quick-open-status')?.textContent).toBe('open /p/app: permission denied'),
    );
    fireEvent.keyDown(container.querySelector('.quick-open-input'), { key: 'Enter' });
    expect(transport.calls('ReadFileForEditor')).toEqual([]);
  });

  it('is refused without a project', async () => {
    handleStartCalls();
    const { container } = render(<Root />);
    ctrlP();
    expect(container.querySelector('.quick-open')).toBeNull();
    expect(transport.calls('ListProjectFiles')).toEqual([]);
    expect(await logText()).toBe(READY_LINE + GUARD_LINE);
    expect(screen.queryByPlaceholderText('Go to file...')).toBeNull();
  });
});
