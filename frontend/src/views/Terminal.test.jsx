import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { EventsOn } from '../bridge.js';
import { READY_LINE, Root } from './Root.jsx';
import { FLOW_REPORT_CHARS, WRITE_PIECE_CHARS } from '../state/terminalOutput.js';
import { handleStartCalls, logText, menuEntry } from '../test/page.js';

const transport = window.__ketrilTransport;
const PROJECT = { name: 'app', path: '/p/app', isDir: true, children: null };

function renderPage({ history = [] } = {}) {
  handleStartCalls({ extensions: [
    { id: 'core', name: 'Core', builtIn: true, commands: [{ id: 'doctor', title: 'Doctor', command: 'flutter doctor' }] },
  ] });
  transport.handle('GetCommandHistory', history);
  transport.handle('OpenFolderToDepth', PROJECT);
  transport.handle('GetProjectSummary', { name: 'app', hasPubspec: true });
  return render(<Root />);
}

const emit = (name, ...data) => act(() => transport.emit(name, ...data));
const terminal = () => window.__ketrilTerminal;
const input = (container) => container.querySelector('.term-input');
const ctrlC = (target) => fireEvent.keyDown(target, { key: 'c', ctrlKey: true });

describe('terminal output', () => {
  it('shows log events as received, ends bare line feeds itself, and empties on clear', async () => {
    renderPage();
    emit('terminal_log', 'Running "flutter pub get" in ap');
    emit('terminal_log', 'p...\r');
    emit('terminal_log', '\nGot dependencies!\r\n');
    // The back end's own messages end in a bare line feed.
    emit('terminal_log', '>> [RELEASE] Building Secured: apk\nnext');
    expect(await logText()).toBe(
      READY_LINE + 'Running "flutter pub get" in app...\nGot dependencies!\n>> [RELEASE] Building Secured: apk\nnext',
    );

    // A line wider than the terminal reads back as one line; colours are in the buffer.
    const long = 'w'.repeat(200);
    emit('terminal_log', `\r\n${long}\r\n\x1b[1;31mfailed\x1b[0m\r\n`);
    expect((await logText()).endsWith(`next\n${long}\nfailed\n`)).toBe(true);
    expect(terminal().tail(2)).toBe(`${long}\nfailed\n`);
    expect(terminal().lineCount()).toBe(7);
    const { row, col } = terminal().find('failed');
    expect(terminal().cellAt(row, col)).toEqual({ char: 'f', fg: 1, bold: true, dim: false });
    expect(terminal().cellAt(0, 0)).toEqual({ char: '[', fg: null, bold: false, dim: false });

    emit('terminal_clear', true);
    expect(await logText()).toBe('');
    emit('terminal_log', '>> [START] Downloading x.zip\n');
    expect(await logText()).toBe('>> [START] Downloading x.zip\n');
  });

  it('shows lines sent before the page subscribed, and stops listening on unmount', async () => {
    transport.emit('terminal_log', '[KETRIL SHELL READY]\n');
    const { unmount } = renderPage();
    expect(await logText()).toBe(READY_LINE + '[KETRIL SHELL READY]\n');
    expect(terminal().byteCount()).toBe(READY_LINE.length + 21);

    unmount();
    expect(window.__ketrilTerminal).toBeUndefined();
    transport.emit('terminal_log', 'after unmount\n');
    const held = [];
    EventsOn('terminal_log', (text) => held.push(text))();
    expect(held).toEqual(['after unmount\n']);
  });

  it('tells the back end how much output it has parsed, every 512 KiB, and keeps all of it', async () => {
    renderPage();
    const line = `${'x'.repeat(1023)}\n`;
    const chunk = line.repeat(300); // 300 KiB
    for (let i = 0; i < 4; i++) emit('terminal_log', chunk);
    // The page's own lines are not the back end's output and are not counted.
    fireEvent.click(menuEntry('Packages', 'Pub Get'));
    await terminal().settled();
    // 0 as the page starts, then every 512 KiB parsed.
    expect(transport.calls('TerminalConsumed')).toEqual([['0'], [String(600 * 1024)], [String(1200 * 1024)]]);
    expect(FLOW_REPORT_CHARS).toBe(512 * 1024);
    expect(terminal().lineCount()).toBe(1 + 1200 + 1);
    expect(terminal().byteCount()).toBe(READY_LINE.length + 1200 * 1024 + 46);
  });

  it('keeps a character whole where a large event is cut into pieces for the emulator', async () => {
    renderPage();
    // The emoji's two UTF-16 halves straddle the first piece's end.
    const text = `${'x'.repeat(WRITE_PIECE_CHARS - 1)}\u{1F600}${'y'.repeat(WRITE_PIECE_CHARS)}\r\nend\r\n`;
    emit('terminal_log', text);
    await terminal().settled();
    expect(terminal().text()).toContain(`x\u{1F600}y`);
    expect(terminal().tail(1)).toBe('end\n');
    expect(terminal().byteCount()).toBe(READY_LINE.length + Buffer.byteLength(text));
  });

  it('reports its size, and passes keys typed into it to the running program', async () => {
    const { container } = renderPage();
    // It opens into the page once the first frame is drawn.
    await waitFor(() => expect(transport.calls('ResizeTerminal')).toEqual([['80', '24']]));
    const keys = container.querySelector('.log-output .xterm-helper-textarea');
    fireEvent.keyDown(keys, { key: 'r', keyCode: 82 });
    fireEvent.keyDown(keys, { key: 'Enter', keyCode: 13 });
    expect(transport.calls('SendTerminalKeys')).toEqual([['r'], ['\r']]);

    // Ctrl+F opens the search box instead of reaching the program.
    fireEvent.keyDown(keys, { key: 'f', ctrlKey: true });
    expect(transport.calls('SendTerminalKeys')).toHaveLength(2);
    const search = container.querySelector('.term-search-input');
    expect(document.activeElement).toBe(search);
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(container.querySelector('.term-search')).toBeNull();
  });

  it('empties the view with the Clear button', async () => {
    const { container } = renderPage();
    emit('terminal_log', 'old output\n');
    fireEvent.click(within(container.querySelector('.terminal')).getByText('Clear'));
    expect(await logText()).toBe('');
  });
});

describe('input line', () => {
  it('sends a typed command exactly as typed, and nothing for a blank one', async () => {
    const { container } = renderPage();
    const line = input(container);

    fireEvent.change(line, { target: { value: '   ' } });
    fireEvent.keyDown(line, { key: 'Enter' });
    expect(transport.calls('ExecuteCommand')).toEqual([]);
    expect(line.value).toBe('   ');

    fireEvent.change(line, { target: { value: '  flutter --version  ' } });
    fireEvent.keyDown(line, { key: 'a' });
    expect(transport.calls('ExecuteCommand')).toEqual([]);
    fireEvent.keyDown(line, { key: 'Enter' });
    expect(transport.calls('ExecuteCommand')).toEqual([['  flutter --version  ']]);
    expect(line.value).toBe('');
    expect(await logText()).toBe(READY_LINE);
  });

  it('recalls earlier commands with Up and Down, the recorded ones first, and gives back the draft', async () => {
    const { container } = renderPage({ history: ['flutter doctor', 'ls'] });
    await waitFor(() => expect(transport.calls('GetCommandHistory')).toHaveLength(1));
    await act(async () => {});
    const line = input(container);
    fireEvent.change(line, { target: { value: 'pwd' } });
    fireEvent.keyDown(line, { key: 'Enter' });
    fireEvent.change(line, { target: { value: 'ec' } });

    const press = (key) => {
      fireEvent.keyDown(line, { key });
      return line.value;
    };
    expect(['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp'].map(press)).toEqual(['pwd', 'ls', 'flutter doctor', 'flutter doctor']);
    expect(['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'].map(press)).toEqual(['ls', 'pwd', 'ec', 'ec']);

    press('ArrowUp');
    fireEvent.keyDown(line, { key: 'Enter' });
    expect(transport.calls('ExecuteCommand')).toEqual([['pwd'], ['pwd']]);
  });
});

describe('a running command', () => {
  const prompt = (container) => container.querySelector('.prompt').textContent;
  const busy = (container) => container.querySelector('.term-busy') !== null;

  it('shows while it runs and ends with a quiet line of its status and time', async () => {
    const { container } = renderPage();
    expect([prompt(container), busy(container)]).toEqual(['$', false]);

    emit('terminal_command_start', 'flutter run');
    expect([prompt(container), busy(container)]).toEqual(['>', true]);
    emit('terminal_log', 'Waiting for a device');
    emit('terminal_command_end', 130, 4000);
    expect([prompt(container), busy(container)]).toEqual(['$', false]);

    emit('terminal_command_start', 'ls');
    emit('terminal_log', 'a.txt\r\n');
    emit('terminal_command_end', 0, 1234);
    expect(await logText()).toBe(
      READY_LINE + 'Waiting for a device\n\u2717 exit 130 \u00b7 4.0 s\na.txt\n\u2713 exit 0 \u00b7 1.2 s\n',
    );
    const colour = (needle) => {
      const { row, col } = terminal().find(needle);
      const { fg, dim } = terminal().cellAt(row, col);
      return { fg, dim };
    };
    expect(colour('\u2717 exit 130')).toEqual({ fg: 1, dim: true });
    expect(colour('\u2713 exit 0')).toEqual({ fg: 2, dim: true });
  });

  it('refuses actions that would write to the shell, but lets typed lines through to it', async () => {
    const { container } = renderPage();
    fireEvent.click(menuEntry('File', 'Open Folder'));
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toHaveLength(1));
    emit('terminal_command_start', 'flutter run -d linux');

    const before = transport.sent.length;
    fireEvent.click(menuEntry('Packages', 'Pub Get'));
    fireEvent.click(menuEntry('Build', 'APK'));
    fireEvent.click(menuEntry('Debug', 'WEB'));
    fireEvent.click(menuEntry('Quality', 'Flutter Doctor'));
    fireEvent.click(menuEntry('File', 'Open Folder'));
    fireEvent.click(container.querySelector('.quick-btn'));
    fireEvent.click(menuEntry('File', 'New Project'));
    fireEvent.click(screen.getByText('Create'));
    fireEvent.click(menuEntry('Extensions', 'Extension Center'));
    fireEvent.click(within(container.querySelector('.extension-command-grid')).getByText('Doctor'));
    fireEvent.click(screen.getByText('Close'));
    // Neither of these writes to the shell.
    fireEvent.click(menuEntry('Project', 'Open Folder'));
    fireEvent.click(menuEntry('Project', 'Refresh Info'));
    // The program reads what is typed in the input line.
    fireEvent.change(input(container), { target: { value: 'r' } });
    fireEvent.keyDown(input(container), { key: 'Enter' });

    expect(transport.sent.slice(before).map(({ op, args }) => [op, args])).toEqual([
      ['OpenProjectDirectory', [PROJECT.path]],
      ['GetProjectSummary', [PROJECT.path]],
      ['ExecuteCommand', ['r']],
    ]);
    const refusal = '[SYSTEM] "flutter run -d linux" is still running. Press Stop (or Ctrl+C) to end it first.\n';
    expect(await logText()).toBe(READY_LINE + refusal.repeat(8));

    emit('terminal_command_end', 0, 10);
    fireEvent.click(menuEntry('Packages', 'Pub Get'));
    expect(transport.calls('PubGet')).toEqual([[PROJECT.path]]);
  });

  it('offers hot reload, hot restart and quit while the app runs, and only then', async () => {
    const { container } = renderPage();
    const appButtons = () =>
      [...container.querySelectorAll('.term-reload, .term-restart, .term-quit')].map((button) => button.textContent.trim());
    for (const other of ['ls', 'flutter runner', 'flutter build apk']) {
      emit('terminal_command_start', other);
      expect(appButtons(), other).toEqual([]);
      emit('terminal_command_end', 0, 1);
    }

    emit('terminal_command_start', 'flutter run -d linux');
    expect(appButtons()).toEqual(['Hot Reload', 'Hot Restart', 'Quit']);
    const band = within(container.querySelector('.terminal'));
    for (const label of ['Hot Reload', 'Hot Restart', 'Quit']) fireEvent.click(band.getByText(label));
    expect(transport.calls('SendTerminalKeys')).toEqual([['r'], ['R'], ['q']]);
    expect(await logText()).not.toContain('still running');
    emit('terminal_command_end', 0, 1);
    expect(appButtons()).toEqual([]);
  });

  it('shows a half-typed line the shell waits on, refuses menu actions meanwhile, and cancels it on Stop', async () => {
    const { container } = renderPage();
    fireEvent.click(menuEntry('File', 'Open Folder'));
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toHaveLength(1));
    const prompt = () => container.querySelector('.term-input-line .prompt');
    emit('terminal_continuation', true, 'echo "unbalanced');
    expect(prompt().textContent).toBe('>');
    expect(prompt().title).toBe('The shell waits for the rest of: echo "unbalanced');
    expect(await logText()).toContain('the shell waits for the rest of this line');

    fireEvent.click(menuEntry('Packages', 'Pub Get'));
    expect(transport.calls('PubGet')).toEqual([]);
    expect(await logText()).toContain(
      '[SYSTEM] The shell is waiting for the rest of "echo "unbalanced". Press Stop (or Ctrl+C) to cancel that line first.\n',
    );
    ctrlC(input(container));
    expect(transport.calls('StopCommand')).toEqual([[]]);

    emit('terminal_continuation', false, '');
    expect(prompt().textContent).toBe('$');
    fireEvent.click(menuEntry('Packages', 'Pub Get'));
    expect(transport.calls('PubGet')).toEqual([[PROJECT.path]]);
  });

  it("sends the emulator's answers to a program's queries apart from typed keys", async () => {
    renderPage();
    // Colours are answered once the emulator is open in the page (after the first frame).
    await waitFor(() => expect(transport.calls('ResizeTerminal')).toHaveLength(1));
    emit('terminal_command_start', 'vim');
    for (const query of ['\x1b[c', '\x1b[>c', '\x1b[6n', '\x1b[?2004$p', '\x1b]11;?\x07', '\x1bP$qm\x1b\\']) {
      emit('terminal_log', query);
    }
    await terminal().settled();
    const answers = transport.calls('AnswerTerminalQuery').map(([data]) => data);
    expect(answers).toHaveLength(6);
    expect(answers[0]).toMatch(/^\x1b\[\?[\d;]+c$/);
    expect(answers[2]).toMatch(/^\x1b\[\d+;\d+R$/);
    expect(transport.calls('SendTerminalKeys')).toEqual([]);
  });

  it('is stopped by the Stop button and by Ctrl+C in an empty input line', () => {
    const { container } = renderPage();
    emit('terminal_command_start', 'sleep 100');
    fireEvent.click(within(container.querySelector('.terminal')).getByText('Stop'));
    ctrlC(input(container));
    fireEvent.change(input(container), { target: { value: 'half typed' } });
    expect(ctrlC(input(container))).toBe(true); // left to the input: copies a selection
    expect(transport.calls('StopCommand')).toEqual([[], []]);
  });
});
