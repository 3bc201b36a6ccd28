import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { READY_LINE, Root } from './Root.jsx';
import { DONATION_ADDRESS } from './SetupWizard.jsx';
import { handleStartCalls, logText } from '../test/page.js';

const transport = window.__ketrilTransport;

const TOOLS = [
  { name: 'Flutter SDK', url: 'https://dl.example/flutter.tar.xz', desc: 'framework', filename: 'flutter.tar.xz' },
  { name: 'Android Studio', url: 'https://dl.example/studio.tar.gz', desc: 'IDE', filename: 'studio.tar.gz' },
  { name: 'Git', url: 'https://dl.example/git.tar.gz', desc: 'version control', filename: 'git.tar.gz' },
];

function renderPage({ tools = TOOLS } = {}) {
  handleStartCalls({ tools });
  return render(<Root />);
}

const openOverlay = (label) => fireEvent.click(screen.getByText(label, { selector: '.menu-label' }));

describe('setup wizard', () => {
  it('shows one card per tool in catalogue order, downloads on every click, and closes', async () => {
    const { container } = renderPage();
    await waitFor(() => expect(transport.calls('GetToolsByVersion')).toHaveLength(1));
    openOverlay('Setup Wizard');
    const card = container.querySelector('.wizard-card');
    await waitFor(() => expect(card.querySelectorAll('.tool-card')).toHaveLength(TOOLS.length));

    expect(within(card).getByText('KETRIL SETUP WIZARD').className).toBe('rainbow-text');
    expect([...card.querySelectorAll('.tool-card')].map((tool) => tool.textContent)).toEqual(
      TOOLS.map((tool) => `${tool.name}Download`),
    );

    const [, studio, git] = card.querySelectorAll('.tool-card .inst-btn');
    fireEvent.click(studio);
    fireEvent.click(studio);
    fireEvent.click(git);
    expect(transport.calls('DownloadAndRunTool')).toEqual([
      [TOOLS[1].url, TOOLS[1].filename],
      [TOOLS[1].url, TOOLS[1].filename],
      [TOOLS[2].url, TOOLS[2].filename],
    ]);
    expect(studio.disabled).toBe(false);

    fireEvent.click(within(card).getByText('Close'));
    expect(container.querySelector('.modal-overlay')).toBeNull();
    expect(await logText()).toBe(READY_LINE);
  });

  it('shows only its heading and Close when the catalogue is empty', async () => {
    const { container } = renderPage({ tools: [] });
    await waitFor(() => expect(transport.calls('GetToolsByVersion')).toHaveLength(1));
    openOverlay('Setup Wizard');
    const card = container.querySelector('.wizard-card');
    expect(card.querySelector('.tool-grid')).toBeNull();
    expect([...card.querySelectorAll('h2, button')].map((node) => node.textContent)).toEqual([
      'KETRIL SETUP WIZARD',
      'Close',
    ]);
  });
});

describe('About card', () => {
  const realClipboard = Object.getOwnPropertyDescriptor(window.navigator, 'clipboard');
  const realExecCommand = document.execCommand;

  function setClipboard(writeText) {
    Object.defineProperty(window.navigator, 'clipboard', {
      configurable: true,
      value: writeText ? { writeText } : undefined,
    });
  }

  afterEach(() => {
    vi.useRealTimers();
    if (realClipboard) Object.defineProperty(window.navigator, 'clipboard', realClipboard);
    else delete window.navigator.clipboard;
    document.execCommand = realExecCommand;
  });

  const notice = (container) => container.querySelector('.about-card')?.textContent.includes('Copied!');

  it('shows the title, credit, donation and address lines and closes with its button', () => {
    const { container } = renderPage();
    openOverlay('About');
    const card = container.querySelector('.modal-dark.about-card');
    expect(within(card).getByText('KETRIL Universal Builder').className).toBe('rainbow-text');
    // The version shown is the one written in the build's project() line.
    const buildFile = readFileSync(join(process.cwd(), '..', 'CMakeLists.txt'), 'utf8');
    const [, version] = /^project\(ketril VERSION ([0-9.]+)/m.exec(buildFile);
    expect(card.querySelector('.about-version').textContent).toBe(`Version ${version}`);
    expect(card.querySelector('.coffee').textContent).not.toBe('');
    expect(card.querySelector('.support-block').textContent).toContain(DONATION_ADDRESS);
    expect(card.querySelector('.copy-btn i').className).toBe('fas fa-copy');
    expect(notice(container)).toBe(false);
    fireEvent.click(card.querySelector('.btn-ok'));
    expect(container.querySelector('.modal-overlay')).toBeNull();
  });

  it('shows "Copied!" for two seconds from the first of two quick copies', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    setClipboard(writeText);
    const { container } = renderPage();
    openOverlay('About');
    vi.useFakeTimers();
    const copy = () => fireEvent.click(container.querySelector('.copy-btn'));

    copy();
    await act(async () => {});
    expect(writeText).toHaveBeenCalledWith(DONATION_ADDRESS);
    expect(container.querySelector('.copied-notice').textContent).toBe('Copied!');

    act(() => vi.advanceTimersByTime(1500));
    copy();
    await act(async () => {});
    expect(notice(container)).toBe(true);

    act(() => vi.advanceTimersByTime(499));
    expect(notice(container)).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(notice(container)).toBe(false);
    act(() => vi.advanceTimersByTime(2000));
    expect(notice(container)).toBe(false);
    expect(writeText).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the clipboard interface is missing', null, true, true],
    ['the clipboard interface refuses', () => Promise.reject(new Error('denied')), true, true],
    ['both ways fail', () => Promise.reject(new Error('denied')), false, false],
    ['there is no clipboard and the copy command fails', null, false, false],
  ])('falls back to a selection copy when %s', async (_case, writeText, execResult, shown) => {
    setClipboard(writeText);
    let copiedText = null;
    document.execCommand = vi.fn((command) => {
      copiedText = command === 'copy' ? document.activeElement?.value ?? window.getSelection?.().toString() : null;
      return execResult;
    });
    const { container } = renderPage();
    openOverlay('About');
    fireEvent.click(container.querySelector('.copy-btn'));
    await act(async () => {});

    expect(document.execCommand).toHaveBeenCalledWith('copy');
    expect(copiedText).toBe(DONATION_ADDRESS);
    expect(notice(container)).toBe(shown);
    expect(document.querySelector('textarea:not(.xterm-helper-textarea)')).toBeNull();
    expect(await logText()).toBe(READY_LINE);
  });
});
