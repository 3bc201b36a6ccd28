// Debugging as a user meets it in the page: gutter breakpoints, F5 and the other keys,
// the stopped line, the call stack, paged variables, watches, the console, the toolbar's
// reload result and the device picker, against the fake bridge and a scripted adapter.
import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { clickGlyphMargin, mounted, mountedMonaco, typeInEditor } from '@monaco-editor/react';
import { Root } from './Root.jsx';
import { handleStartCalls, handleTextReads, menuEntry } from '../test/page.js';
import { fakeAdapter, handleDebugCalls } from '../test/fakeAdapter.js';

const transport = window.__ketrilTransport;
const ROOT = '/p/app';
const MAIN = `${ROOT}/main.dart`;
const TREE = { name: 'app', path: ROOT, isDir: true, children: [{ name: 'main.dart', path: MAIN, isDir: false, children: null }] };

async function openMain({ devices } = {}) {
  localStorage.clear();
  handleStartCalls();
  handleDebugCalls({ devices });
  handleTextReads(() => 'void main() {\n  var count = 1;\n  print(count);\n}\n');
  transport.handle('OpenFolderToDepth', TREE);
  transport.handle('GetProjectSummary', { name: 'app' });
  transport.handle('GetLanguageServers', { languageServers: [], settingsError: null });
  const view = render(<Root />);
  fireEvent.click(menuEntry('File', 'Open Folder'));
  fireEvent.click(await screen.findByText('main.dart', { selector: '.tree-name' }));
  await waitFor(() => expect(mounted.current?.model?.getValue()).toContain('void main'));
  return { ...view, model: mounted.current.model, adapter: fakeAdapter('s1') };
}

const key = (name, modifiers = {}) => fireEvent.keyDown(window, { key: name, ...modifiers });
const glyphs = (model) => model.decorations.map((one) => [one.range.startLineNumber, one.options.glyphMarginClassName, one.options.isWholeLine ?? false]);

// F5 with the session taken through its configuration.
async function startWithF5(adapter) {
  key('F5');
  await adapter.answer('initialize', {});
  adapter.event('initialized');
  return adapter;
}

describe('debugging in the page', () => {
  it('sets a breakpoint from the gutter, starts on F5, shows it verified, and on a stop the line, stack, variables and watch', async () => {
    const { model, adapter } = await openMain();
    clickGlyphMargin(3);
    expect(glyphs(model)).toEqual([[3, 'debug-breakpoint unverified', false]]);
    await startWithF5(adapter);
    expect(transport.calls('StartDebugSession')).toEqual([['dart', 'debug', MAIN]]);
    const set = await adapter.answer('setBreakpoints', { breakpoints: [{ verified: true, line: 3 }] });
    expect(set.arguments).toMatchObject({ source: { path: MAIN }, breakpoints: [{ line: 3 }] });
    await adapter.answer('setExceptionBreakpoints');
    await adapter.answer('configurationDone');
    await waitFor(() => expect(glyphs(model)).toEqual([[3, 'debug-breakpoint', false]]));

    adapter.event('stopped', { reason: 'breakpoint', threadId: 1 });
    await adapter.answer('stackTrace', { stackFrames: [{ id: 5, name: 'main', line: 3, column: 3, source: { path: MAIN, name: 'main.dart' } }] });
    await adapter.answer('scopes', { scopes: [{ name: 'Locals', variablesReference: 10 }] });
    await adapter.answer('variables', { variables: [{ name: 'items', value: 'List (1000000 items)', variablesReference: 11, indexedVariables: 1000000 }] });
    await adapter.answer('threads', { threads: [{ id: 1, name: 'main isolate' }] });
    await waitFor(() => expect(glyphs(model)).toContainEqual([3, 'debug-current-arrow', true]));
    const stack = screen.getByRole('region', { name: 'Call Stack' });
    expect(within(stack).getByText('main isolate')).toBeTruthy();
    expect(within(stack).getByText('main.dart:3')).toBeTruthy();

    // A list of a million elements opens a hundred at a time.
    fireEvent.click(await screen.findByText('items'));
    const page = (start) => ({ variables: Array.from({ length: 100 }, (_, i) => ({ name: `[${start + i}]`, value: `${start + i}`, variablesReference: 0 })) });
    const first = await adapter.answer('variables', page(0), 1);
    expect(first.arguments).toEqual({ variablesReference: 11, start: 0, count: 100, filter: 'indexed' });
    fireEvent.click(await screen.findByText('Show more (100 of 1000000)'));
    const second = await adapter.answer('variables', page(100), 2);
    expect(second.arguments).toMatchObject({ start: 100, count: 100 });
    await screen.findByText('[199]');

    // A watch is evaluated in the selected frame at once while stopped.
    fireEvent.change(screen.getByLabelText('Watch expression'), { target: { value: 'count + 1' } });
    fireEvent.submit(screen.getByLabelText('Watch expression'));
    const watch = await adapter.answer('evaluate', { result: '2' });
    expect(watch.arguments).toEqual({ expression: 'count + 1', frameId: 5, context: 'watch' });
    await within(screen.getByRole('region', { name: 'Watch' })).findByText('2');
  });

  it('edits a breakpoint from a right-click in the gutter, and shows a value on hover while stopped', async () => {
    const { model, adapter } = await openMain();
    clickGlyphMargin(2, { right: true });
    fireEvent.change(await screen.findByLabelText('Condition'), { target: { value: 'count > 0' } });
    fireEvent.change(screen.getByLabelText('Log message'), { target: { value: 'count is {count}' } });
    fireEvent.click(screen.getByText('Save'));
    expect(glyphs(model)).toEqual([[2, 'debug-breakpoint log unverified', false]]);
    await startWithF5(adapter);
    const set = await adapter.answer('setBreakpoints', { breakpoints: [{ verified: true }] });
    expect(set.arguments.breakpoints).toEqual([{ line: 2, condition: 'count > 0', logMessage: 'count is {count}' }]);
    await adapter.answer('setExceptionBreakpoints');
    await adapter.answer('configurationDone');

    const [, language, hover] = mountedMonaco.current.languages.registered.find(([name, selector]) => name === 'registerHoverProvider' && selector === '*');
    expect(language).toBe('*');
    expect(await hover.provideHover(model, { lineNumber: 3, column: 10 })).toBeNull();
    adapter.event('stopped', { reason: 'breakpoint', threadId: 1 });
    await adapter.answer('stackTrace', { stackFrames: [{ id: 5, name: 'main', line: 3, column: 3, source: { path: MAIN } }] });
    await adapter.answer('scopes', { scopes: [] });
    const shown = hover.provideHover(model, { lineNumber: 3, column: 10 });
    const request = await adapter.answer('evaluate', { result: '1' });
    expect(request.arguments).toEqual({ expression: 'count', frameId: 5, context: 'hover' });
    expect((await shown).contents[0].value).toBe('`count` = 1');
  });

  it('moves a breakpoint with its line as the text is edited, and keeps it there', async () => {
    const { model } = await openMain();
    clickGlyphMargin(3);
    // Two lines typed above it: the editor carries the breakpoint's mark to line 5.
    model.decorations[0].range = { ...model.decorations[0].range, startLineNumber: 5, endLineNumber: 5 };
    typeInEditor('// a\n// b\n' + model.getValue());
    await waitFor(() => expect(glyphs(model)).toEqual([[5, 'debug-breakpoint unverified', false]]));
    expect(JSON.parse(localStorage.getItem(`ketril.debug.breakpoints:${ROOT}`)).breakpoints).toEqual({
      [MAIN]: [{ line: 5, condition: '', hitCondition: '', logMessage: '', enabled: true }],
    });
  });

  it.each([
    ['F10', {}, 'next'],
    ['F11', {}, 'stepIn'],
    ['F11', { shiftKey: true }, 'stepOut'],
    ['F6', {}, 'pause'],
    ['F5', {}, 'continue'],
    ['F5', { shiftKey: true }, 'disconnect'],
  ])('%s %j sends %s', async (name, modifiers, command) => {
    const { adapter } = await openMain();
    await startWithF5(adapter);
    await adapter.answer('setExceptionBreakpoints');
    await adapter.answer('configurationDone');
    adapter.event('stopped', { reason: 'step', threadId: 1 });
    await adapter.answer('stackTrace', { stackFrames: [] });
    key(name, modifiers);
    await adapter.request(command);
  });

  it('shows a stopped frame whose source has no file in a read-only tab of the text the adapter gives', async () => {
    const { adapter } = await openMain();
    await startWithF5(adapter);
    await adapter.answer('setExceptionBreakpoints');
    await adapter.answer('configurationDone');
    adapter.event('stopped', { reason: 'exception', threadId: 1 });
    await adapter.answer('stackTrace', { stackFrames: [{ id: 2, name: 'List.add', line: 2, column: 1, source: { name: 'list.dart', sourceReference: 9 } }] });
    await adapter.answer('source', { content: 'class List {\n  void add() {}\n}\n' });
    await waitFor(() => expect(document.querySelector('.tab.active .tab-name')?.textContent).toBe('list.dart'));
    expect(screen.getByText(/shown read-only/)).toBeTruthy();
    await waitFor(() => expect(mounted.current?.model?.getValue()).toBe('class List {\n  void add() {}\n}\n'));
  });

  it('leaves the stepping keys to the editor while no session runs', async () => {
    await openMain();
    for (const [name, modifiers] of [['F10', {}], ['F11', {}], ['F11', { shiftKey: true }], ['F6', {}], ['F5', { shiftKey: true }], ['F5', { ctrlKey: true, shiftKey: true }]]) {
      expect(key(name, modifiers)).toBe(true);
    }
    expect(transport.calls('StartDebugSession')).toEqual([]);
    expect(key('F5')).toBe(false);
    await waitFor(() => expect(transport.calls('StartDebugSession')).toHaveLength(1));
  });

  it('runs without debugging on Ctrl+F5 and restarts on Ctrl+Shift+F5', async () => {
    const { adapter } = await openMain();
    key('F5', { ctrlKey: true });
    await waitFor(() => expect(transport.calls('StartDebugSession')).toEqual([['dart', 'noDebug', MAIN]]));
    await adapter.answer('initialize', { supportsRestartRequest: true });
    await adapter.request('launch');
    key('F5', { ctrlKey: true, shiftKey: true });
    await adapter.request('restart');
  });

  it('evaluates in the debug console, shows output by category, and keeps a reload error in the toolbar until dismissed', async () => {
    const { adapter } = await openMain();
    await startWithF5(adapter);
    adapter.event('output', { category: 'stderr', output: 'boom\n' });
    adapter.event('output', { category: 'stdout', output: 'hello\n' });
    fireEvent.click(screen.getByRole('tab', { name: 'Debug Console' }));
    const console = await screen.findByRole('log', { name: 'Debug Console' });
    await within(console).findByText('boom');
    expect(within(console).getByText('boom').className).toBe('debug-out-stderr');
    fireEvent.click(screen.getByText('Errors'));
    expect(within(console).queryByText('hello')).toBeNull();
    fireEvent.click(screen.getByText('All'));
    fireEvent.change(screen.getByLabelText('Evaluate'), { target: { value: '6 * 7' } });
    fireEvent.submit(screen.getByLabelText('Evaluate'));
    await adapter.answer('evaluate', { result: '42' });
    await within(console).findByText('42');

    // Asked for before the app has started: sent once it has.
    fireEvent.click(screen.getByRole('button', { name: 'Hot Reload' }));
    adapter.event('flutter.appStarted');
    await adapter.answer('hotReload', {}, 0, { message: 'Reload rejected: a const changed' });
    const status = await waitFor(() => document.querySelector('.debug-reload'));
    await waitFor(() => expect(status.textContent).toBe('Reload rejected: a const changed'));
    fireEvent.click(within(status).getByRole('button', { name: 'Dismiss' }));
    expect(document.querySelector('.debug-reload')).toBeNull();
  });

  it('lists devices and emulators as the daemon reports them, and launches an emulator cold', async () => {
    await openMain({ devices: { devices: [{ id: 'linux', name: 'Linux', platform: 'linux-x64' }], emulators: [] } });
    fireEvent.click(screen.getByRole('tab', { name: 'Debug' }));
    const picker = screen.getByLabelText('Device');
    await within(picker).findByText('Linux (linux-x64)');
    act(() => transport.emit('daemon_devices', { devices: [], emulators: [{ id: 'Pixel_7', name: 'Pixel 7' }] }));
    await within(picker).findByText('Pixel 7 (emulator, not running)');
    expect(within(picker).queryByText('Linux (linux-x64)')).toBeNull();
    fireEvent.change(picker, { target: { value: 'emulator:Pixel_7' } });
    fireEvent.click(screen.getByText('Cold boot'));
    await waitFor(() => expect(transport.calls('LaunchEmulator')).toEqual([['Pixel_7', 'true']]));
    expect(transport.calls('SetDebugDevice')).toEqual([]);
  });

  it('chooses the device and mode from the status line, launches an emulator there, and names a chosen device that went away', async () => {
    await openMain({ devices: { devices: [{ id: 'linux', name: 'Linux', platform: 'linux-x64' }], emulators: [{ id: 'Pixel_7', name: 'Pixel 7' }] } });
    const button = () => document.querySelector('.device-picker-button');
    await waitFor(() => expect(button().textContent).toContain('No device chosen · debug'));
    fireEvent.click(button());
    const list = screen.getByRole('dialog', { name: 'Devices' });
    await within(list).findByText('Linux (linux-x64)');
    fireEvent.click(within(list).getByText('Linux (linux-x64)'));
    await waitFor(() => expect(transport.calls('SetDebugDevice')).toEqual([['linux']]));
    expect(screen.queryByRole('dialog', { name: 'Devices' })).toBeNull();
    fireEvent.click(button());
    fireEvent.click(screen.getByRole('button', { name: 'profile' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cold boot Pixel 7' }));
    await waitFor(() => expect(transport.calls('LaunchEmulator')).toEqual([['Pixel_7', 'true']]));
    await waitFor(() => expect(button().textContent).toContain('Linux · profile'));
    act(() => transport.emit('daemon_devices', { devices: [], emulators: [] }));
    await waitFor(() => expect(button().textContent).toContain('linux (disconnected) · profile'));
  });
});
