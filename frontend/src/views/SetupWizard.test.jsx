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

describe('setup wizard downloads', () => {
  async function openWizard(version = 'Flutter 3.24.0') {
    handleStartCalls({ tools: TOOLS, version });
    const { container } = render(<Root />);
    await waitFor(() => expect(transport.calls('GetToolsByVersion')).toHaveLength(1));
    openOverlay('Setup Wizard');
    const card = container.querySelector('.wizard-card');
    await waitFor(() => expect(card.querySelectorAll('.tool-card')).toHaveLength(TOOLS.length));
    return { container, card };
  }

  it('shows the share and a Cancel button beside a running download until it ends', async () => {
    const { card } = await openWizard();
    const studio = () => card.querySelectorAll('.tool-card')[1];
    expect(card.querySelector('.cancel-btn')).toBeNull();

    act(() => transport.emit('download_progress', TOOLS[1].filename, ''));
    act(() => transport.emit('download_progress', TOOLS[1].filename, '42.00%'));
    expect(studio().querySelector('.download-share').textContent).toBe('42.00%');
    expect(card.querySelectorAll('.cancel-btn')).toHaveLength(1);

    transport.handle('CancelDownload', () => undefined);
    fireEvent.click(within(studio()).getByText('Cancel'));
    expect(transport.calls('CancelDownload')).toEqual([[TOOLS[1].filename]]);

    act(() => transport.emit('download_ended', TOOLS[1].filename));
    expect(card.querySelector('.cancel-btn')).toBeNull();
  });

  it('offers the start-up file only after an unpacked SDK, and takes it back on the second click', async () => {
    let version = 'Flutter Unknown';
    const { container, card } = await openWizard(() => version);
    await waitFor(() => expect(container.querySelector('.version-box').textContent).toBe('Flutter : Unknown'));
    expect(card.querySelector('.path-btn')).toBeNull();

    const bin = '/home/u/Downloads/flutter_linux/flutter/bin';
    version = 'Flutter 3.24.0 • channel stable';
    act(() => transport.emit('flutter_sdk_ready', bin));
    // The version indicator is asked again: the shell now finds flutter.
    await waitFor(() => expect(container.querySelector('.version-box').textContent).toBe('Flutter : 3.24.0'));
    expect(card.querySelector('.flutter-path').textContent).toContain(bin);
    // Nothing was changed before the click.
    expect(transport.calls('AddFlutterToStartup')).toEqual([]);

    transport.handle('AddFlutterToStartup', () => 'flutter is on the search path of new sessions through ~/.profile.');
    transport.handle('RemoveFlutterFromStartup', () => 'flutter is no longer put on the search path through ~/.profile.');
    fireEvent.click(within(card).getByText('Add to start-up file'));
    await waitFor(() => expect(within(card).getByText('Remove from start-up file')).toBeTruthy());
    expect(transport.calls('AddFlutterToStartup')).toEqual([[bin]]);
    fireEvent.click(within(card).getByText('Remove from start-up file'));
    await waitFor(() => expect(within(card).getByText('Add to start-up file')).toBeTruthy());
    expect(transport.calls('RemoveFlutterFromStartup')).toEqual([[bin]]);
    expect(await logText()).toBe(
      `${READY_LINE}[SETUP] flutter is on the search path of new sessions through ~/.profile.\n` +
        '[SETUP] flutter is no longer put on the search path through ~/.profile.\n',
    );

    // A refusal is shown in the log and changes nothing on the card.
    transport.handle('AddFlutterToStartup', () => {
      throw new Error('not the bin folder of a Flutter SDK: ' + bin);
    });
    fireEvent.click(within(card).getByText('Add to start-up file'));
    await waitFor(async () => expect(await logText()).toContain('[ERROR] not the bin folder of a Flutter SDK'));
    expect(within(card).getByText('Add to start-up file')).toBeTruthy();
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
