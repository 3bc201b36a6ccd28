import { waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { adapterFor, createDebugSession, devToolsAddress, exceptionFilterIds, OUTPUT_LIMIT, PAGE_SIZE, sourcePath } from './debugSession.js';
import { fakeAdapter, handleDebugCalls } from '../test/fakeAdapter.js';

const transport = window.__ketrilTransport;

function memoryStorage() {
  const items = new Map();
  return { getItem: (key) => items.get(key) ?? null, setItem: (key, value) => items.set(key, String(value)) };
}

// The documents the session listens to: saves are said through `save(path, manual)`.
function fakeDocuments() {
  const listeners = new Set();
  return {
    onModel: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    entries: () => [],
    editorNamespace: () => null,
    save: (path, manual) => listeners.forEach((listener) => listener('saved', path, {}, { manual })),
  };
}

const live = [];
afterEach(() => live.splice(0).forEach((service) => service.dispose()));

async function started({ storage = memoryStorage(), problems, now, devices, activeFile, stepTimeoutMs } = {}) {
  handleDebugCalls({ devices });
  const documents = fakeDocuments();
  const opened = [];
  const texts = [];
  const lines = [];
  const service = createDebugSession({
    documents,
    problems,
    storage,
    now,
    root: () => '/p',
    activeFile: () => activeFile ?? '',
    log: (text) => lines.push(text),
    openFile: (...args) => opened.push(args),
    openText: (...args) => texts.push(args),
    stepTimeoutMs,
  });
  live.push(service);
  await service.start();
  return { service, documents, opened, texts, lines, storage, adapter: fakeAdapter('s1') };
}

// Starts a session and takes it through initialize and the configuration.
// The Flutter app has started too, unless `appStarted` is false.
async function running(setup = {}, { capabilities = {}, appStarted = true } = {}) {
  const env = await started(setup);
  env.service.startDebugging();
  await env.adapter.answer('initialize', { supportsConfigurationDoneRequest: true, ...capabilities });
  env.adapter.event('initialized');
  await env.adapter.answer('setExceptionBreakpoints');
  await env.adapter.answer('configurationDone');
  if (appStarted) {
    env.adapter.event('flutter.appStarted');
    await waitFor(() => expect(env.service.snapshot().appStarted).toBe(true));
  }
  return env;
}

// A stop on thread 1 with `frames` (the thread list is read after what the stop shows).
async function stoppedAt(adapter, frames, nth = 0) {
  adapter.event('stopped', { reason: 'breakpoint', threadId: 1 });
  await adapter.answer('stackTrace', { stackFrames: frames }, nth);
}

describe('the debug session', () => {
  it('initializes, sends launch before configurationDone without waiting for it, then the breakpoints per file', async () => {
    const { service, adapter } = await started();
    service.toggleBreakpoint('/p/lib/main.dart', 10);
    service.editBreakpoint('/p/lib/main.dart', 4, { condition: 'x > 1', hitCondition: '3', logMessage: '' });
    service.toggleBreakpoint('/p/lib/b.dart', 2);
    service.startDebugging();
    await waitFor(() => expect(transport.calls('StartDebugSession')).toEqual([['dart', 'debug', '']]));
    const initialize = await adapter.answer('initialize', {
      exceptionBreakpointFilters: [{ filter: 'All' }, { filter: 'Unhandled' }],
    });
    expect(initialize.arguments).toMatchObject({
      clientID: 'ketril',
      linesStartAt1: true,
      columnsStartAt1: true,
      supportsVariablePaging: true,
      supportsVariableType: true,
      supportsRunInTerminalRequest: false,
      supportsProgressReporting: true,
    });
    const launch = await adapter.request('launch');
    expect(launch.arguments).toEqual({ program: 'lib/main.dart' });
    adapter.event('initialized');
    const main = await adapter.request('setBreakpoints');
    const other = await adapter.request('setBreakpoints', 1);
    const byPath = Object.fromEntries([main, other].map((request) => [request.arguments.source.path, request]));
    expect(byPath['/p/lib/main.dart'].arguments.breakpoints).toEqual([{ line: 4, condition: 'x > 1', hitCondition: '3' }, { line: 10 }]);
    expect(byPath['/p/lib/b.dart'].arguments.breakpoints).toEqual([{ line: 2 }]);
    adapter.send({ type: 'response', request_seq: byPath['/p/lib/main.dart'].seq, success: true, body: { breakpoints: [{ verified: true, id: 1 }, { verified: false, message: 'No code' }] } });
    adapter.send({ type: 'response', request_seq: byPath['/p/lib/b.dart'].seq, success: true, body: { breakpoints: [{ verified: true }] } });
    const exceptions = await adapter.answer('setExceptionBreakpoints');
    expect(exceptions.arguments).toEqual({ filters: ['Unhandled'] });
    const done = await adapter.answer('configurationDone');
    // Launch is still unanswered, and came before configurationDone.
    expect(launch.seq).toBeLessThan(done.seq);
    expect(service.snapshot().breakpoints['/p/lib/main.dart'].map(({ line, verified, message }) => [line, verified, message])).toEqual([
      [4, true, ''],
      [10, false, 'No code'],
    ]);
    // A breakpoint changed while running is sent again for its file only; a breakpoint
    // event changes the verified state of its id.
    service.setBreakpointEnabled('/p/lib/main.dart', 4, false);
    const again = await adapter.request('setBreakpoints', 2);
    expect(again.arguments).toMatchObject({ source: { path: '/p/lib/main.dart' }, breakpoints: [{ line: 10 }] });
    adapter.event('breakpoint', { reason: 'changed', breakpoint: { id: 1, verified: false } });
    await waitFor(() => expect(service.snapshot().breakpoints['/p/lib/main.dart'][0].verified).toBe(false));
  });

  it('keeps the breakpoints and exception choices of a project across restarts', async () => {
    const storage = memoryStorage();
    const first = await started({ storage });
    first.service.editBreakpoint('/p/a.dart', 3, { condition: 'i == 2', hitCondition: '', logMessage: 'at {i}' });
    first.service.setExceptions({ all: true });
    first.service.dispose();
    const second = await started({ storage });
    expect(second.service.snapshot().breakpoints['/p/a.dart']).toMatchObject([{ line: 3, condition: 'i == 2', logMessage: 'at {i}', enabled: true, verified: false }]);
    expect(second.service.snapshot().exceptions).toEqual({ uncaught: true, all: true });
  });

  it('on a stop reads threads, frames, scopes and the first page of variables, evaluates the watches, and pages on', async () => {
    const { service, adapter, opened } = await running();
    service.addWatch('count * 2');
    adapter.event('stopped', { reason: 'breakpoint', threadId: 1 });
    const trace = await adapter.answer('stackTrace', {
      stackFrames: [
        { id: 7, name: 'build', line: 12, column: 3, source: { path: '/sdk/lib/core.dart' } },
        { id: 8, name: 'main', line: 4, column: 1, source: { path: '/p/lib/main.dart' } },
      ],
    });
    expect(trace.arguments.threadId).toBe(1);
    const scopes = await adapter.answer('scopes', { scopes: [{ name: 'Locals', variablesReference: 100, indexedVariables: 1000000 }] });
    expect(scopes.arguments).toEqual({ frameId: 7 });
    const watch = await adapter.answer('evaluate', { result: '84', variablesReference: 0 });
    expect(watch.arguments).toEqual({ expression: 'count * 2', frameId: 7, context: 'watch' });
    const page = (start) => ({ variables: Array.from({ length: PAGE_SIZE }, (_, i) => ({ name: `[${start + i}]`, value: String(start + i), variablesReference: 0 })) });
    const first = await adapter.answer('variables', page(0));
    // The thread list comes once the stop's line and values are in: adapters answer one
    // request at a time.
    expect(adapter.requests('threads')).toHaveLength(0);
    await adapter.answer('threads', { threads: [{ id: 1, name: 'main' }] });
    await waitFor(() => expect(service.snapshot().threads).toEqual([{ id: 1, name: 'main' }]));
    expect(first.arguments).toEqual({ variablesReference: 100, start: 0, count: PAGE_SIZE, filter: 'indexed' });
    await waitFor(() => expect(service.snapshot().children[100]).toMatchObject({ total: 1000000, more: true, loading: false }));
    expect(service.snapshot().children[100].items).toHaveLength(PAGE_SIZE);
    expect(service.snapshot().watches).toEqual([{ expression: 'count * 2', value: '84', error: '', variablesReference: 0 }]);
    expect(service.snapshot().status).toBe('stopped');
    // The top frame's file is outside the project: opened read-only at its line.
    expect(opened).toEqual([['/sdk/lib/core.dart', { line: 12, column: 3 }, true]]);

    service.loadChildren(100);
    const second = await adapter.answer('variables', page(100), 1);
    expect(second.arguments).toMatchObject({ start: 100, count: PAGE_SIZE });
    await waitFor(() => expect(service.snapshot().children[100].items).toHaveLength(2 * PAGE_SIZE));

    // A step keeps the stop shown until the adapter answers, then clears it until the next one.
    service.stepOver();
    const next = await adapter.request('next');
    expect(next.arguments).toEqual({ threadId: 1 });
    expect(service.snapshot()).toMatchObject({ status: 'stopped', stepping: 'next' });
    adapter.send({ type: 'response', request_seq: next.seq, command: 'next', success: true, body: {} });
    await waitFor(() => expect(service.snapshot()).toMatchObject({ status: 'running', stepping: '', frames: {}, scopes: [] }));
  });

  it('lets steps wait for the answer: one step at a time, a stop before the answer stays, no answer ends the wait', async () => {
    const { service, adapter } = await running({ stepTimeoutMs: 100 });
    const frame = { id: 1, name: 'main', line: 4, column: 1, source: { path: '/p/lib/main.dart' } };
    await stoppedAt(adapter, [frame]);
    await adapter.answer('scopes', { scopes: [] });
    service.stepOver();
    service.stepOver();
    service.continue();
    const next = await adapter.request('next');
    expect(adapter.requests('next')).toHaveLength(1);
    expect(adapter.requests('continue')).toHaveLength(0);
    // The adapter says where the step ended before it answers the step.
    await stoppedAt(adapter, [{ ...frame, line: 5 }], 1);
    adapter.send({ type: 'response', request_seq: next.seq, command: 'next', success: true, body: {} });
    await waitFor(() => expect(service.snapshot().stepping).toBe(''));
    expect(service.snapshot().status).toBe('stopped');
    expect(service.snapshot().frames[1][0].line).toBe(5);
    // An adapter that answers nothing: the buttons take clicks again after the time limit.
    service.stepInto();
    await adapter.request('stepIn');
    await waitFor(() => expect(service.snapshot().stepping).toBe(''));
    expect(service.snapshot().status).toBe('stopped');
    expect(service.snapshot().output.at(-1).text).toMatch(/stepIn failed: .*did not answer/);
    // A `continued` event ends the wait too.
    service.continue();
    await adapter.request('continue');
    adapter.event('continued', { threadId: 1, allThreadsContinued: true });
    await waitFor(() => expect(service.snapshot()).toMatchObject({ status: 'running', stepping: '' }));
  });

  it('shows a frame whose source has no file through a source request, read-only', async () => {
    const { service, adapter, texts, opened } = await running();
    const frame = { id: 3, name: 'List.add', line: 2, column: 5, source: { name: 'list.dart', sourceReference: 41 } };
    await stoppedAt(adapter, [frame]);
    const source = await adapter.answer('source', { content: 'class List {\n  add() {}\n}\n' });
    expect(source.arguments).toEqual({ source: frame.source, sourceReference: 41 });
    await waitFor(() => expect(texts).toEqual([['debug-source:s1/41', 'list.dart', 'class List {\n  add() {}\n}\n', { line: 2, column: 5 }]]));
    expect(opened).toEqual([]);
    expect(service.snapshot().frameId).toBe(3);
  });

  it('splits the output by category and evaluates in the console, a failure as an error line', async () => {
    const { service, adapter } = await running();
    for (const [category, output] of [['stdout', 'out\n'], ['stderr', 'err\n'], ['console', 'tool\n'], ['telemetry', 'hidden'], [undefined, 'plain\n']]) {
      adapter.event('output', { category, output });
    }
    const evaluation = service.evaluate('1 +');
    await adapter.answer('evaluate', {}, 0, { message: 'Syntax error' });
    await evaluation;
    const ok = service.evaluate('2 + 2');
    const request = await adapter.answer('evaluate', { result: '4' }, 1);
    await ok;
    expect(request.arguments).toEqual({ expression: '2 + 2', context: 'repl' });
    expect(service.snapshot().output.map(({ category, text }) => [category, text])).toEqual([
      ['stdout', 'out\n'],
      ['stderr', 'err\n'],
      ['console', 'tool\n'],
      ['console', 'plain\n'],
      ['input', '> 1 +\n'],
      ['stderr', 'Syntax error\n'],
      ['input', '> 2 + 2\n'],
      ['result', '4\n'],
    ]);
  });

  it('ends an adapter whose start was stopped before it answered', async () => {
    const { service } = await started();
    // No answer until the test gives one.
    transport.handlers.delete('StartDebugSession');
    service.startDebugging();
    await waitFor(() => expect(transport.calls('StartDebugSession')).toHaveLength(1));
    expect(service.snapshot().status).toBe('starting');
    await service.stop();
    expect(service.snapshot().status).toBe('idle');
    const call = transport.sent.find((one) => one.op === 'StartDebugSession');
    transport.deliver([{ k: 'r', id: call.id, ok: true, v: { session: 's9', launch: {} } }]);
    await waitFor(() => expect(transport.calls('StopDebugSession')).toEqual([['s9']]));
    expect(transport.calls('SendToDebugAdapter')).toEqual([]);
    expect(service.snapshot().status).toBe('idle');
  });

  it('keeps the last lines of a flood of output, taken in once per delivery', async () => {
    const { service } = await running();
    let changes = 0;
    service.subscribe(() => (changes += 1));
    const count = OUTPUT_LIMIT + 10;
    const items = Array.from({ length: count }, (_, i) => ({
      k: 'e',
      n: 'debug_adapter_message',
      d: ['s1', JSON.stringify({ seq: i, type: 'event', event: 'output', body: { category: 'stdout', output: `line ${i}\n` } })],
    }));
    transport.deliver(items);
    await waitFor(() => expect(service.snapshot().output.at(-1).text).toBe(`line ${count - 1}\n`));
    expect(service.snapshot().output).toHaveLength(OUTPUT_LIMIT);
    expect(service.snapshot().output[0].text).toBe('line 10\n');
    // One change per slice of the delivery the bridge hands over, never one per line.
    expect(changes).toBeLessThan(count / 100);
  });

  it.each([
    // setting, manual save, errors in the file, reloads
    ['never', true, false, 0],
    ['onManualSave', true, false, 1],
    ['onManualSave', false, false, 0],
    ['onEverySave', false, false, 1],
    ['onEverySave', true, true, 0],
  ])('hot reload on save: %s, manual %s, errors %s -> %i requests', async (setting, manual, errors, count) => {
    const problems = { files: () => (errors ? [{ path: '/p/lib/main.dart', diagnostics: [{ severity: 1 }] }] : [{ path: '/p/lib/main.dart', diagnostics: [{ severity: 2 }] }]) };
    const { service, adapter, documents } = await running({ problems });
    service.setReloadOnSave(setting);
    documents.save('/p/lib/main.dart', manual);
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(adapter.requests('hotReload')).toHaveLength(count);
    if (errors) expect(service.snapshot().reload).toMatchObject({ error: true, text: 'Not reloaded: main.dart has errors' });
  });

  it('holds a reload asked for before the app started until it has, and makes one of several', async () => {
    const { service, adapter, documents } = await running({}, { appStarted: false });
    documents.save('/p/lib/main.dart', true);
    service.hotReload();
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(adapter.requests('hotReload')).toHaveLength(0);
    expect(service.snapshot().reload).toMatchObject({ pending: true, text: 'Waiting for the app to start...' });
    service.hotRestart();
    documents.save('/p/lib/main.dart', true);
    await new Promise((resolve) => setTimeout(resolve, 30));
    adapter.event('flutter.appStarted');
    await adapter.answer('hotRestart');
    await waitFor(() => expect(service.snapshot().reload).toMatchObject({ pending: false, text: expect.stringMatching(/^Restarted in \d+ ms$/) }));
    expect(adapter.requests('hotReload')).toHaveLength(0);
    expect(adapter.requests('hotRestart')).toHaveLength(1);
  });

  it('makes one reload of overlapping saves, shows how long it took, and keeps an error until dismissed', async () => {
    let clock = 1000;
    const { service, adapter, documents } = await running({ now: () => clock });
    expect(service.snapshot().reloadOnSave).toBe('onManualSave');
    documents.save('/p/lib/a.dart', true);
    documents.save('/p/lib/b.dart', true);
    expect((await adapter.request('hotReload')).arguments).toEqual({ reason: 'save' });
    clock += 412;
    await adapter.answer('hotReload');
    await waitFor(() => expect(service.snapshot().reload).toMatchObject({ pending: false, text: 'Reloaded in 412 ms', error: false }));
    // Saves while a reload runs make one more, after it.
    documents.save('/p/lib/a.dart', true);
    await adapter.request('hotReload', 1);
    documents.save('/p/lib/a.dart', true);
    documents.save('/p/lib/b.dart', true);
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(adapter.requests('hotReload')).toHaveLength(2);
    await adapter.answer('hotReload', {}, 1);
    await adapter.answer('hotReload', {}, 2, { message: 'Compilation failed: lib/a.dart:3' });
    await waitFor(() => expect(service.snapshot().reload).toMatchObject({ text: 'Compilation failed: lib/a.dart:3', error: true }));
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(adapter.requests('hotReload')).toHaveLength(3);
    expect(service.snapshot().reload.text).toBe('Compilation failed: lib/a.dart:3');
    service.dismissReload();
    expect(service.snapshot().reload).toBeNull();
  });

  it('follows the daemon device lists, and ends the session with a line when the adapter crashes', async () => {
    const { service } = await running({ devices: { devices: [{ id: 'linux', name: 'Linux' }], emulators: [] } });
    expect(service.snapshot().devices).toEqual([{ id: 'linux', name: 'Linux' }]);
    transport.emit('daemon_devices', { devices: [{ id: 'emulator-5554', name: 'Pixel' }], emulators: [{ id: 'Pixel_7', name: 'Pixel 7' }] });
    await waitFor(() => expect(service.snapshot().emulators).toEqual([{ id: 'Pixel_7', name: 'Pixel 7' }]));
    expect(service.snapshot().devices.map((device) => device.id)).toEqual(['emulator-5554']);
    transport.emit('debug_session_state', 's1', 'crashed', 'exit status 139');
    await waitFor(() => expect(service.snapshot().status).toBe('idle'));
    expect(service.snapshot().output.at(-1).text).toMatch(/stopped unexpectedly: exit status 139/);
  });

  it("starts the adapter of the active file's language on that file", async () => {
    const { service } = await started({ activeFile: '/p/tools/report.py' });
    service.startDebugging();
    await waitFor(() => expect(transport.calls('StartDebugSession')).toEqual([['python', 'debug', '/p/tools/report.py']]));
  });
});

describe('adapter words', () => {
  const TABLE = [{ language: 'dart', fileExtensions: ['.dart'] }, { language: 'python', fileExtensions: ['.py', '.PYW'] }];
  it.each([
    ['/p/a.py', { language: 'python', file: '/p/a.py' }],
    ['/p/B.PY', { language: 'python', file: '/p/B.PY' }],
    ['/p/x.pyw', { language: 'python', file: '/p/x.pyw' }],
    ['/p/lib/main.dart', { language: 'dart', file: '/p/lib/main.dart' }],
    ['/p/README.md', { language: 'dart', file: '' }],
    ['/p/.py', { language: 'dart', file: '' }],
    ['', { language: 'dart', file: '' }],
  ])('the adapter for %j', (path, wanted) => {
    expect(adapterFor(TABLE, path)).toEqual(wanted);
  });
  it.each([
    [{ path: '/p/a.dart', sourceReference: 3 }, '/p/a.dart'],
    [{ name: 'list.dart', sourceReference: 3 }, 'debug-source:s2/3'],
    [{ name: 'x', sourceReference: 0 }, ''],
    [undefined, ''],
  ])('the tab path of source %j', (source, path) => expect(sourcePath(source, 's2')).toBe(path));
  it('falls back to Dart without a table', () => expect(adapterFor(undefined, '/p/a.py')).toEqual({ language: 'dart', file: '' }));

  it.each([
    [[{ filter: 'All' }, { filter: 'Unhandled' }], { uncaught: true, all: true }, ['Unhandled', 'All']],
    [[{ filter: 'raised' }, { filter: 'uncaught' }], { uncaught: true, all: false }, ['uncaught']],
    [undefined, { uncaught: true, all: true }, []],
  ])('exception filters of %j for %j', (filters, wanted, ids) => {
    expect(exceptionFilterIds(filters, wanted)).toEqual(ids);
  });

  it.each([
    [{ devToolsUri: 'http://127.0.0.1:9100/?uri=x' }, 'http://127.0.0.1:9100/?uri=x'],
    [{ vmServiceUri: 'ws://127.0.0.1:5000/abc=/ws' }, 'http://127.0.0.1:5000/abc=/devtools/?uri=ws%3A%2F%2F127.0.0.1%3A5000%2Fabc%3D%2Fws'],
    [{ vmServiceUri: 'file:///etc/passwd' }, null],
  ])('DevTools address of %j', (body, address) => {
    expect(devToolsAddress(body)).toBe(address);
  });
});
