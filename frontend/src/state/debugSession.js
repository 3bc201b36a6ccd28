// The page's debugging: one debug session at a time through the debug adapter the back
// end runs (StartDebugSession), the breakpoints of the project (kept across restarts),
// what a stop shows (threads, frames, scopes, variables loaded a page at a time, watch
// expressions), the debug console, hot reload and hot restart (on request and on save),
// and the devices and emulators the back end's daemon reports.
//
// The session's flow: StartDebugSession -> initialize -> launch (its response is not
// awaited before configurationDone: some adapters answer it only after that) -> on the
// adapter's `initialized` event the breakpoints of each file, the exception filters and
// configurationDone.
import { App, EventsOn } from '../bridge.js';
import { createDebugClient } from '../debug/client.js';
import { errorMessage } from '../errors.js';
import { isWithin } from './documents.js';

export const PAGE_SIZE = 100;
export const OUTPUT_LIMIT = 5000;
export const RELOAD_DEBOUNCE_MS = 5;
export const RELOAD_SETTINGS = ['never', 'onManualSave', 'onEverySave'];
export const MODES = ['debug', 'profile', 'release'];
const STOP_TIMEOUT_MS = 2000;
// How long a step, continue or pause waits for the adapter's answer before the buttons
// take clicks again.
export const STEP_TIMEOUT_MS = 5000;

// The tab path of a frame's source: its file, or for a source the adapter holds without
// a file (a `sourceReference`, which only means something within its session), a name of
// the page's own that no file has.
export function sourcePath(source, session) {
  if (source?.path) return String(source.path);
  const reference = Number(source?.sourceReference);
  return Number.isInteger(reference) && reference > 0 ? `debug-source:${session}/${reference}` : '';
}

const SETTING_KEY = 'ketril.debug.reloadOnSave';
const breakpointsKey = (root) => `ketril.debug.breakpoints:${root}`;

const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// The exception filters of the adapter that mean "uncaught" and "all": Dart names them
// Unhandled and All, Python uncaught and raised.
export function exceptionFilterIds(filters, wanted) {
  const list = Array.isArray(filters) ? filters : [];
  const find = (pattern) => list.find((filter) => pattern.test(String(filter.filter)))?.filter;
  const ids = [];
  if (wanted.uncaught) ids.push(find(/uncaught|unhandled/i));
  if (wanted.all) ids.push(find(/^(all|raised)$/i));
  return ids.filter(Boolean);
}

// The address of DevTools from the adapter's `dart.debuggerUris` body: its own DevTools
// address when it gives one, else the one the VM service serves beside itself.
export function devToolsAddress(body) {
  const direct = String(body?.devToolsUri ?? '');
  if (/^https?:\/\//i.test(direct)) return direct;
  const service = String(body?.vmServiceUri ?? '');
  if (!/^(wss?|https?):\/\//i.test(service)) return null;
  const http = service.replace(/^ws/i, 'http').replace(/\/ws\/?$/, '/');
  const base = http.endsWith('/') ? http : `${http}/`;
  return `${base}devtools/?uri=${encodeURIComponent(service)}`;
}

const extensionOf = (path) => {
  const base = baseName(path).toLowerCase();
  const dot = base.lastIndexOf('.');
  return dot <= 0 ? '' : base.slice(dot);
};

// Which adapter debugs the active file `path`, from the back end's table (GetDebugAdapters):
// the adapter whose file extensions hold the file's, started on that file; otherwise the
// Flutter tool's adapter on the project's app (no file open, or a file no adapter takes).
export function adapterFor(adapters, path) {
  const extension = path ? extensionOf(path) : '';
  const found = extension === '' ? null : (Array.isArray(adapters) ? adapters : []).find((one) => (one.fileExtensions ?? []).some((each) => String(each).toLowerCase() === extension));
  return found ? { language: String(found.language), file: path } : { language: 'dart', file: '' };
}

const OUTPUT_CATEGORIES = { stdout: 'stdout', stderr: 'stderr', console: 'console', important: 'console' };

// `options`: { documents, problems (the language servers' store), root(), activeFile()
// (the path of the active tab, or empty text), log(text), openFile(path, at, readOnly),
// openText(path, name, text, at) (a read-only tab of a text no file holds), storage
// (localStorage), now() (milliseconds), stepTimeoutMs }.
export function createDebugSession(options) {
  const { documents, problems, log } = options;
  const storage = options.storage ?? (typeof localStorage !== 'undefined' ? localStorage : null);
  const now = options.now ?? (() => performance.now());
  const listeners = new Set();
  const offs = [];

  let state = {
    status: 'idle', // idle | starting | running | stopped
    detail: '',
    mode: 'debug',
    noDebug: false,
    appStarted: false,
    stepping: '', // the step, continue or pause waiting for the adapter's answer
    devices: [],
    emulators: [],
    deviceId: '',
    daemonState: '',
    breakpoints: {}, // path -> [{ line, condition, hitCondition, logMessage, enabled, verified, message }]
    exceptions: { uncaught: true, all: false },
    threads: [],
    stoppedThread: null,
    stopReason: '',
    frames: {}, // thread id -> frames
    frameId: null,
    scopes: [],
    children: {}, // variables reference -> { items, total, more, loading, error }
    watches: [], // { expression, value, error }
    output: [], // { id, category, text }
    reload: null, // { kind, pending, text, error }
    progress: {}, // id -> text
    devTools: null,
    reloadOnSave: RELOAD_SETTINGS.includes(storage?.getItem(SETTING_KEY)) ? storage.getItem(SETTING_KEY) : 'onManualSave',
    editing: null, // { path, line } of the breakpoint whose options are being edited
  };
  let client = null;
  let capabilities = {};
  let initializing = null;
  let configured = false;
  let outputCount = 0;
  let startCount = 0;
  let root = '';
  let language = '';
  let stops = 0;
  const sources = new Map(); // source path -> Promise of its text

  // The editor's marks follow the breakpoints and the selected frame only.
  const MARKED = ['breakpoints', 'frames', 'frameId'];
  const set = (changes) => {
    state = { ...state, ...changes };
    for (const listener of [...listeners]) listener();
    if (MARKED.some((name) => name in changes)) decorate();
  };

  // Output lines are added together once the events of one delivery are through, so a
  // flood of output copies the kept lines once per delivery, not once per line.
  let pendingOutput = [];
  const flushOutput = () => {
    if (pendingOutput.length === 0) return;
    const merged = state.output.concat(pendingOutput);
    pendingOutput = [];
    set({ output: merged.length > OUTPUT_LIMIT ? merged.slice(-OUTPUT_LIMIT) : merged });
  };
  const print = (category, text) => {
    pendingOutput.push({ id: ++outputCount, category, text: String(text) });
    if (pendingOutput.length === 1) queueMicrotask(flushOutput);
  };

  // ---- Breakpoints ----

  const saveBreakpoints = () => {
    if (!storage || root === '') return;
    const kept = Object.fromEntries(
      Object.entries(state.breakpoints)
        .filter(([, list]) => list.length > 0)
        .map(([path, list]) => [path, list.map(({ line, condition, hitCondition, logMessage, enabled }) => ({ line, condition, hitCondition, logMessage, enabled }))]),
    );
    try {
      storage.setItem(breakpointsKey(root), JSON.stringify({ breakpoints: kept, exceptions: state.exceptions }));
    } catch {
      // A full storage keeps the breakpoints for this run only.
    }
  };

  const loadBreakpoints = () => {
    let kept = null;
    try {
      kept = JSON.parse(storage?.getItem(breakpointsKey(root)) ?? 'null');
    } catch {
      kept = null;
    }
    const breakpoints = {};
    for (const [path, list] of Object.entries(kept?.breakpoints ?? {})) {
      if (!Array.isArray(list)) continue;
      breakpoints[path] = list
        .filter((one) => Number.isInteger(one?.line) && one.line > 0)
        .map((one) => ({ line: one.line, condition: one.condition ?? '', hitCondition: one.hitCondition ?? '', logMessage: one.logMessage ?? '', enabled: one.enabled !== false, verified: false, message: '' }));
    }
    const exceptions = { uncaught: kept?.exceptions?.uncaught !== false, all: kept?.exceptions?.all === true };
    set({ breakpoints, exceptions });
  };

  // Sends the enabled breakpoints of one file and notes what the adapter verified.
  const sendBreakpoints = async (path) => {
    if (!client) return;
    const active = client;
    const sent = (state.breakpoints[path] ?? []).filter((one) => one.enabled);
    const breakpoints = sent.map(({ line, condition, hitCondition, logMessage }) => ({
      line,
      ...(condition ? { condition } : {}),
      ...(hitCondition ? { hitCondition } : {}),
      ...(logMessage ? { logMessage } : {}),
    }));
    try {
      const body = await active.request('setBreakpoints', { source: { path, name: baseName(path) }, breakpoints, lines: breakpoints.map((one) => one.line) });
      if (active !== client) return;
      const answers = Array.isArray(body.breakpoints) ? body.breakpoints : [];
      const list = (state.breakpoints[path] ?? []).map((one) => {
        const index = sent.indexOf(one);
        if (index < 0) return { ...one, verified: false, message: '' };
        const answer = answers[index] ?? {};
        return { ...one, verified: answer.verified === true, message: String(answer.message ?? ''), id: answer.id };
      });
      set({ breakpoints: { ...state.breakpoints, [path]: list } });
    } catch (error) {
      if (active === client) print('console', `Breakpoints of ${baseName(path)} not set: ${errorMessage(error)}\n`);
    }
  };

  const changeBreakpoints = (path, list) => {
    const breakpoints = { ...state.breakpoints, [path]: list.sort((a, b) => a.line - b.line) };
    if (list.length === 0) delete breakpoints[path];
    set({ breakpoints });
    saveBreakpoints();
    if (configured) sendBreakpoints(path);
  };

  const sendExceptionFilters = () => {
    if (!client) return Promise.resolve();
    const filters = exceptionFilterIds(capabilities.exceptionBreakpointFilters, state.exceptions);
    return client.request('setExceptionBreakpoints', { filters }).catch((error) => print('console', `Exception breakpoints not set: ${errorMessage(error)}\n`));
  };

  // ---- The session ----

  const clearStop = () => ({ status: client ? 'running' : 'idle', stoppedThread: null, stopReason: '', frames: {}, frameId: null, scopes: [], children: {} });

  const end = (line) => {
    if (!client) return;
    client.dispose();
    client = null;
    configured = false;
    initializing = null;
    if (reloadTimer) clearTimeout(reloadTimer);
    reloadTimer = null;
    reloadWanted = false;
    heldReload = null;
    set({ ...clearStop(), status: 'idle', stepping: '', threads: [], appStarted: false, progress: {}, devTools: null, reload: state.reload?.pending ? null : state.reload });
    if (line) print('console', line);
  };

  const configure = async () => {
    const active = client;
    await initializing?.catch(() => {});
    if (active !== client) return;
    await Promise.all(Object.keys(state.breakpoints).map(sendBreakpoints));
    await sendExceptionFilters();
    if (active !== client) return;
    try {
      await active.request('configurationDone');
      configured = true;
    } catch (error) {
      if (active === client) print('stderr', `The debug adapter refused its configuration: ${errorMessage(error)}\n`);
    }
  };

  const loadThreads = async () => {
    const active = client;
    try {
      const body = await active.request('threads');
      if (active === client) set({ threads: Array.isArray(body.threads) ? body.threads : [] });
    } catch {
      // The threads stay as they were.
    }
  };

  // The frames of a thread, stored; `select`, when given, is called with the top frame
  // before they are stored, and what it returns is kept as the list's `selected`.
  const loadFrames = async (threadId, select) => {
    const active = client;
    const body = await active.request('stackTrace', { threadId, startFrame: 0, levels: 200 });
    if (active !== client) return [];
    const frames = Array.isArray(body.stackFrames) ? body.stackFrames : [];
    const selected = select?.(frames[0]);
    set({ frames: { ...state.frames, [threadId]: frames } });
    return Object.assign([...frames], { selected });
  };

  const evaluateWatches = async (frameId) => {
    const active = client;
    const watches = await Promise.all(
      state.watches.map((watch) =>
        active.request('evaluate', { expression: watch.expression, frameId, context: 'watch' }).then(
          (body) => ({ expression: watch.expression, value: String(body.result ?? ''), error: '', variablesReference: body.variablesReference ?? 0 }),
          (error) => ({ expression: watch.expression, value: '', error: errorMessage(error), variablesReference: 0 }),
        ),
      ),
    );
    // A watch added or removed meanwhile keeps the list the user has now.
    if (active === client) set({ watches: state.watches.map((watch) => watches.find((one) => one.expression === watch.expression) ?? watch) });
  };

  // Moves to a frame: its line shown, its scopes read, the first cheap scope's
  // variables loaded, the watch expressions evaluated in it.
  const selectFrame = async (frame) => {
    if (!client || !frame) return;
    const active = client;
    set({ frameId: frame.id, scopes: [], children: {} });
    // The scopes are asked for before the line is shown: opening the file takes a few
    // milliseconds the adapter can spend answering.
    const asked = active.request('scopes', { frameId: frame.id });
    showFrame(frame);
    try {
      const body = await asked;
      if (active !== client || state.frameId !== frame.id) return;
      const scopes = Array.isArray(body.scopes) ? body.scopes : [];
      set({ scopes });
      const first = scopes.find((scope) => !scope.expensive && scope.variablesReference > 0);
      // The variables first: an adapter that answers one request at a time would make
      // them wait behind every watch expression.
      const loads = first ? [loadChildren(first.variablesReference, first.indexedVariables)] : [];
      loads.push(evaluateWatches(frame.id));
      await Promise.all(loads);
    } catch (error) {
      if (active === client) print('console', `Scopes not read: ${errorMessage(error)}\n`);
    }
  };

  const showFrame = (frame) => {
    const at = { line: frame.line, column: frame.column || 1 };
    const path = frame.source?.path;
    if (path) {
      options.openFile?.(path, at, root === '' || !isWithin(path, root));
      return;
    }
    const key = sourcePath(frame.source, client.session);
    if (key === '') {
      if (frame.source) print('console', `The source of ${frame.name} is not available as a file.\n`);
      return;
    }
    // A source the adapter holds (a library's code with no file here): asked for once,
    // shown read-only.
    const active = client;
    const text = sources.get(key) ?? active.request('source', { source: frame.source, sourceReference: frame.source.sourceReference }).then((body) => String(body.content ?? ''));
    sources.set(key, text);
    text.then(
      (content) => {
        if (active === client) options.openText?.(key, String(frame.source.name ?? frame.name ?? key), content, at);
      },
      (error) => {
        sources.delete(key);
        if (active === client) print('console', `The source of ${frame.name} was not read: ${errorMessage(error)}\n`);
      },
    );
  };

  // Reads the next page of a variable's children (a hundred at a time): a list of a
  // million elements is never read whole.
  const loadChildren = async (reference, indexed) => {
    if (!client || !reference) return;
    const active = client;
    const current = state.children[reference] ?? { items: [], total: null, more: false, loading: false, error: '' };
    if (current.loading) return;
    const total = Number.isInteger(indexed) && indexed > 0 ? indexed : current.total;
    const start = current.items.length;
    set({ children: { ...state.children, [reference]: { ...current, total, loading: true } } });
    const args = { variablesReference: reference, start, count: PAGE_SIZE };
    if (total) args.filter = 'indexed';
    try {
      const body = await active.request('variables', args);
      if (active !== client) return;
      const page = Array.isArray(body.variables) ? body.variables.slice(0, PAGE_SIZE) : [];
      const items = [...current.items, ...page];
      const more = total ? items.length < total && page.length > 0 : page.length === PAGE_SIZE;
      set({ children: { ...state.children, [reference]: { items, total, more, loading: false, error: '' } } });
    } catch (error) {
      if (active !== client) return;
      set({ children: { ...state.children, [reference]: { ...current, total, loading: false, error: errorMessage(error) } } });
    }
  };

  const onStopped = async (body) => {
    stops += 1;
    const threadId = body.threadId ?? state.threads[0]?.id ?? null;
    set({ status: 'stopped', stepping: '', stoppedThread: threadId, stopReason: String(body.reason ?? ''), frames: {}, frameId: null, scopes: [], children: {} });
    // The thread list is needed first only when the stop names no thread. Otherwise it is
    // read once the stopped frame's variables are in: adapters answer one request at a
    // time, and a thread list asked for beside the stack holds the stack back by a whole
    // answer before the stopped line shows.
    if (threadId == null) await loadThreads();
    const thread = threadId ?? state.threads[0]?.id;
    if (thread == null || !client) return;
    try {
      // The top frame's scopes are asked for in the same turn as the stack's answer, before
      // the stack is stored: storing it lets the views draw first.
      const frames = await loadFrames(thread, (top) => selectFrame(top));
      await frames.selected;
    } catch (error) {
      if (client) print('console', `The call stack was not read: ${errorMessage(error)}\n`);
    }
    if (threadId != null && client) await loadThreads();
  };

  const onEvent = (event, body) => {
    switch (event) {
      case 'initialized':
        configure();
        break;
      case 'stopped':
        onStopped(body);
        break;
      case 'continued':
        if (body.allThreadsContinued !== false || body.threadId === state.stoppedThread) set({ ...clearStop(), stepping: '' });
        break;
      case 'output': {
        const category = OUTPUT_CATEGORIES[body.category ?? 'console'];
        if (category) print(category, body.output ?? '');
        break;
      }
      case 'breakpoint': {
        const changed = body.breakpoint;
        if (changed?.id === undefined) break;
        const breakpoints = Object.fromEntries(
          Object.entries(state.breakpoints).map(([path, list]) => [
            path,
            list.map((one) => (one.id === changed.id ? { ...one, verified: changed.verified === true, message: String(changed.message ?? '') } : one)),
          ]),
        );
        set({ breakpoints });
        break;
      }
      case 'thread':
        loadThreads();
        break;
      case 'exited':
        print('console', `The program ended with exit code ${body.exitCode}.\n`);
        break;
      case 'terminated':
        stopSession();
        break;
      case 'progressStart':
      case 'dart.progressStart':
        set({ progress: { ...state.progress, [body.progressId]: String(body.title ?? body.message ?? '') } });
        break;
      case 'progressUpdate':
      case 'dart.progressUpdate':
        if (body.progressId in state.progress && body.message) set({ progress: { ...state.progress, [body.progressId]: String(body.message) } });
        break;
      case 'progressEnd':
      case 'dart.progressEnd': {
        const progress = { ...state.progress };
        delete progress[body.progressId];
        set({ progress });
        break;
      }
      case 'flutter.appStarted':
        set({ appStarted: true });
        if (heldReload) {
          const { kind, reason } = heldReload;
          heldReload = null;
          reload(kind, reason);
        }
        break;
      case 'dart.debuggerUris':
        set({ devTools: devToolsAddress(body) });
        break;
      default:
        break;
    }
  };

  const onSessionState = (session, status, detail) => {
    if (!client || session !== client.session) return;
    if (status === 'ended') end(`The debug session ended${detail ? ` (${detail})` : ''}.\n`);
    else if (status === 'crashed') end(`The debug adapter stopped unexpectedly: ${detail}\n`);
    else if (status === 'unavailable') end(`The debug adapter is not available: ${detail}\n`);
  };

  const start = async (noDebug = false) => {
    if (state.status !== 'idle') return;
    const mode = noDebug ? 'noDebug' : state.mode;
    set({ status: 'starting', noDebug, stepping: '', detail: '', appStarted: false, devTools: null, reload: null });
    const attempt = ++startCount;
    let reply;
    let adapter;
    try {
      const table = await App.GetDebugAdapters().catch(() => null);
      if (attempt !== startCount) return;
      adapter = adapterFor(table?.debugAdapters, options.activeFile?.() ?? '');
      reply = await App.StartDebugSession(adapter.language, mode, adapter.file);
    } catch (error) {
      if (attempt !== startCount) return;
      set({ status: 'idle' });
      log(`[ERROR] The debug session did not start: ${errorMessage(error)}\n`);
      return;
    }
    const session = String(reply?.session ?? '');
    language = String(reply?.language ?? adapter.language);
    // Stopped while the adapter was being started: it is ended at once.
    if (attempt !== startCount) {
      App.StopDebugSession(session).catch(() => {});
      return;
    }
    client = createDebugClient(session, { on: EventsOn, send: (id, text) => App.SendToDebugAdapter(id, text) });
    const active = client;
    client.onEvent(onEvent);
    client.onError((text) => print('stderr', `${text}\n`));
    configured = false;
    capabilities = {};
    initializing = client.request('initialize', {
      clientID: 'ketril',
      clientName: 'Ketril Universal Builder',
      adapterID: String(reply?.adapterID ?? adapter.language),
      pathFormat: 'path',
      linesStartAt1: true,
      columnsStartAt1: true,
      supportsVariableType: true,
      supportsVariablePaging: true,
      supportsRunInTerminalRequest: false,
      supportsProgressReporting: true,
    });
    try {
      capabilities = (await initializing) ?? {};
    } catch (error) {
      if (active === client) {
        end(`The debug adapter did not start: ${errorMessage(error)}\n`);
        App.StopDebugSession(session).catch(() => {});
      }
      return;
    }
    if (active !== client) return;
    set({ status: 'running' });
    // Not awaited before the configuration: the adapter may answer only after it.
    client.request('launch', { ...(reply?.launch ?? {}), ...(noDebug ? { noDebug: true } : {}) }).catch((error) => {
      if (active !== client) return;
      print('stderr', `The program did not start: ${errorMessage(error)}\n`);
      stopSession();
    });
  };

  const stopSession = async () => {
    if (!client) {
      if (state.status === 'starting') {
        startCount += 1;
        set({ status: 'idle' });
        print('console', 'The debug session stopped before it started.\n');
      }
      return;
    }
    const active = client;
    await active.request('disconnect', { terminateDebuggee: true }, { timeout: STOP_TIMEOUT_MS }).catch(() => {});
    App.StopDebugSession(active.session).catch(() => {});
    if (active === client) end('The debug session stopped.\n');
  };

  // A request on the stopped thread (or the first one) that changes where it runs. The
  // stop stays shown, and the buttons wait, until the adapter answers or says the program
  // continued or stopped; an adapter that answers nothing ends the wait after a while.
  const step = (command) => {
    if (!client || state.stepping) return Promise.resolve();
    const active = client;
    const threadId = state.stoppedThread ?? state.threads[0]?.id ?? 0;
    const before = stops;
    set({ stepping: command });
    return active.request(command, { threadId }, { timeout: options.stepTimeoutMs ?? STEP_TIMEOUT_MS }).then(
      () => {
        if (active !== client || !state.stepping) return;
        // A stop that came before the answer is the step's end, and stays shown.
        set(command !== 'pause' && stops === before ? { ...clearStop(), stepping: '' } : { stepping: '' });
      },
      (error) => {
        if (active !== client) return;
        set({ stepping: '' });
        print('console', `${command} failed: ${errorMessage(error)}\n`);
      },
    );
  };

  // ---- Hot reload ----

  let reloadTimer = null;
  let reloadWanted = false;
  let reloading = false;
  let heldReload = null; // { kind, reason } of the reload asked for before the Flutter app had started

  const reload = async (kind, reason = 'manual') => {
    if (!client) return;
    // The Flutter tool takes a reload only once the app runs: one asked for earlier is
    // held until the adapter says so (a restart wins over a reload).
    if (language === 'dart' && !state.appStarted) {
      heldReload = { kind: kind === 'restart' || heldReload?.kind === 'restart' ? 'restart' : 'reload', reason: heldReload?.reason ?? reason };
      set({ reload: { kind: heldReload.kind, pending: true, text: 'Waiting for the app to start...', error: false } });
      return;
    }
    if (reloading) {
      reloadWanted = true;
      return;
    }
    const active = client;
    reloading = true;
    const command = kind === 'restart' ? 'hotRestart' : 'hotReload';
    const started = now();
    set({ reload: { kind, pending: true, text: kind === 'restart' ? 'Restarting...' : 'Reloading...', error: false } });
    try {
      await active.request(command, { reason });
      const took = Math.round(now() - started);
      if (active === client) set({ reload: { kind, pending: false, text: `${kind === 'restart' ? 'Restarted' : 'Reloaded'} in ${took} ms`, error: false } });
    } catch (error) {
      if (active === client) set({ reload: { kind, pending: false, text: errorMessage(error), error: true } });
    } finally {
      reloading = false;
    }
    if (reloadWanted && active === client) {
      reloadWanted = false;
      reload('reload', 'save');
    }
  };

  const hasErrors = (path) => problems?.files?.().some((file) => file.path === path && file.diagnostics.some((one) => (one.severity ?? 1) === 1));

  // A saved file reloads the running app by the setting; saves close together make one
  // reload, and a file the language server finds errors in makes none.
  const onSaved = (path, manual) => {
    // A run without debugging reloads too; profile and release builds cannot.
    if (!client || state.mode !== 'debug') return;
    const setting = state.reloadOnSave;
    if (setting === 'never' || (setting === 'onManualSave' && !manual)) return;
    if (hasErrors(path)) {
      set({ reload: { kind: 'reload', pending: false, text: `Not reloaded: ${baseName(path)} has errors`, error: true } });
      return;
    }
    if (reloadTimer) return;
    reloadTimer = setTimeout(() => {
      reloadTimer = null;
      reload('reload', 'save');
    }, RELOAD_DEBOUNCE_MS);
  };

  // ---- Editor decorations ----

  const decorationIds = new Map(); // model -> ids
  const decorate = () => {
    const monaco = documents.editorNamespace?.();
    if (!monaco) return;
    const top = Object.values(state.frames)
      .flat()
      .find((frame) => frame.id === state.frameId);
    for (const [path, model] of documents.entries()) {
      const list = (state.breakpoints[path] ?? []).map((one) => ({
        range: { startLineNumber: one.line, startColumn: 1, endLineNumber: one.line, endColumn: 1 },
        options: {
          glyphMarginClassName: breakpointClass(one),
          glyphMarginHoverMessage: { value: breakpointHover(one) },
          stickiness: 1,
        },
      }));
      if (top && sourcePath(top.source, client?.session) === path && top.line > 0) {
        list.push({
          range: { startLineNumber: top.line, startColumn: 1, endLineNumber: top.line, endColumn: 1 },
          options: { isWholeLine: true, className: 'debug-current-line', glyphMarginClassName: 'debug-current-arrow' },
        });
      }
      const before = decorationIds.get(model)?.ids ?? [];
      if (before.length === 0 && list.length === 0) continue;
      decorationIds.set(model, { ids: model.deltaDecorations(before, list), lines: (state.breakpoints[path] ?? []).map((one) => one.line) });
    }
  };

  // After an edit the editor has moved the breakpoints' marks with their lines: the
  // breakpoints take the lines their marks are on now (two on one line become one).
  const followEdits = (path, model) => {
    const marks = decorationIds.get(model);
    const list = state.breakpoints[path];
    if (!marks || !list || marks.lines.length !== list.length) return;
    let moved = false;
    const seen = new Set();
    const next = [];
    list.forEach((one, index) => {
      const line = model.getDecorationRange?.(marks.ids[index])?.startLineNumber ?? one.line;
      if (line !== one.line) moved = true;
      if (seen.has(line)) {
        moved = true;
        return;
      }
      seen.add(line);
      next.push(line === one.line ? one : { ...one, line, verified: false });
    });
    if (moved) changeBreakpoints(path, next);
  };
  const followed = new Map(); // model -> content listener

  const service = {
    start() {
      root = options.root?.() ?? '';
      loadBreakpoints();
      offs.push(EventsOn('debug_session_state', onSessionState));
      offs.push(
        EventsOn('daemon_devices', (lists) => set({ devices: Array.isArray(lists?.devices) ? lists.devices : [], emulators: Array.isArray(lists?.emulators) ? lists.emulators : [] })),
      );
      offs.push(EventsOn('daemon_state', (status, detail) => set({ daemonState: String(status ?? ''), detail: String(detail ?? '') })));
      offs.push(
        documents.onModel((kind, path, model, extra) => {
          if (kind === 'saved') onSaved(path, extra?.manual === true);
          if (kind === 'open') {
            followed.set(model, model.onDidChangeContent?.(() => followEdits(documents.pathOf?.(model) ?? path, model)));
            decorate();
          }
          if (kind === 'close') {
            followed.get(model)?.dispose?.();
            followed.delete(model);
            decorationIds.delete(model);
          }
        }),
      );
      return App.GetDaemonDevices().then(
        (lists) => set({ devices: Array.isArray(lists?.devices) ? lists.devices : [], emulators: Array.isArray(lists?.emulators) ? lists.emulators : [] }),
        (error) => set({ daemonState: 'failed', detail: errorMessage(error) }),
      );
    },

    projectChanged() {
      root = options.root?.() ?? '';
      loadBreakpoints();
    },

    startDebugging: () => (state.status === 'stopped' ? step('continue') : start(false)),
    runWithoutDebugging: () => start(true),
    stop: stopSession,
    async restart() {
      if (!client) return start(state.noDebug);
      if (capabilities.supportsRestartRequest) {
        set(clearStop());
        return client.request('restart').catch((error) => print('console', `restart failed: ${errorMessage(error)}\n`));
      }
      const noDebug = state.noDebug;
      await stopSession();
      return start(noDebug);
    },
    continue: () => step('continue'),
    // Whether a session runs (or is starting): the stepping keys act only then.
    active: () => state.status !== 'idle',
    pause: () => step('pause'),
    stepOver: () => step('next'),
    stepInto: () => step('stepIn'),
    stepOut: () => step('stepOut'),
    hotReload: () => reload('reload'),
    hotRestart: () => reload('restart'),
    dismissReload: () => set({ reload: null }),
    openDevTools() {
      if (state.devTools) App.OpenWebAddress(state.devTools).catch((error) => log(`[ERROR] ${errorMessage(error)}\n`));
    },

    setMode: (mode) => MODES.includes(mode) && set({ mode }),
    setReloadOnSave(setting) {
      if (!RELOAD_SETTINGS.includes(setting)) return;
      storage?.setItem(SETTING_KEY, setting);
      set({ reloadOnSave: setting });
    },
    // Chooses the device a session runs on; an emulator not started yet ("emulator:<id>")
    // is only chosen in the picker, to be launched from there.
    chooseDevice(deviceId) {
      set({ deviceId });
      if (deviceId === '' || deviceId.startsWith('emulator:')) return Promise.resolve();
      return App.SetDebugDevice(deviceId).catch((error) => log(`[ERROR] ${errorMessage(error)}\n`));
    },
    launchEmulator(id, coldBoot) {
      return App.LaunchEmulator(id, coldBoot ? 'true' : 'false').catch((error) => log(`[ERROR] The emulator did not start: ${errorMessage(error)}\n`));
    },

    toggleBreakpoint(path, line) {
      const list = state.breakpoints[path] ?? [];
      if (list.some((one) => one.line === line)) changeBreakpoints(path, list.filter((one) => one.line !== line));
      else changeBreakpoints(path, [...list, { line, condition: '', hitCondition: '', logMessage: '', enabled: true, verified: false, message: '' }]);
    },
    // Sets the options of the breakpoint on `line` (adding it when there is none).
    editBreakpoint(path, line, { condition = '', hitCondition = '', logMessage = '' }) {
      const list = state.breakpoints[path] ?? [];
      const others = list.filter((one) => one.line !== line);
      const old = list.find((one) => one.line === line);
      changeBreakpoints(path, [...others, { ...(old ?? { enabled: true, verified: false, message: '' }), line, condition, hitCondition, logMessage }]);
    },
    setBreakpointEnabled(path, line, enabled) {
      changeBreakpoints(path, (state.breakpoints[path] ?? []).map((one) => (one.line === line ? { ...one, enabled } : one)));
    },
    removeBreakpoint(path, line) {
      changeBreakpoints(path, (state.breakpoints[path] ?? []).filter((one) => one.line !== line));
    },
    removeAllBreakpoints() {
      for (const path of Object.keys(state.breakpoints)) changeBreakpoints(path, []);
    },
    setEditing: (editing) => set({ editing }),
    setExceptions(exceptions) {
      set({ exceptions: { ...state.exceptions, ...exceptions } });
      saveBreakpoints();
      if (configured) sendExceptionFilters();
    },

    selectFrame,
    async selectThread(threadId) {
      if (!client) return;
      const frames = state.frames[threadId] ?? (await loadFrames(threadId).catch(() => []));
      await selectFrame(frames[0]);
    },
    loadChildren,

    addWatch(expression) {
      const text = String(expression).trim();
      if (text === '' || state.watches.some((one) => one.expression === text)) return;
      set({ watches: [...state.watches, { expression: text, value: '', error: '', variablesReference: 0 }] });
      if (state.status === 'stopped' && state.frameId != null) evaluateWatches(state.frameId);
    },
    removeWatch: (expression) => set({ watches: state.watches.filter((one) => one.expression !== expression) }),

    // Evaluates what was typed in the debug console, in the selected frame.
    async evaluate(expression) {
      const text = String(expression);
      if (text.trim() === '') return;
      print('input', `> ${text}\n`);
      if (!client) {
        print('stderr', 'No debug session is running.\n');
        return;
      }
      try {
        const body = await client.request('evaluate', { expression: text, context: 'repl', ...(state.frameId != null ? { frameId: state.frameId } : {}) });
        print('result', `${body.result ?? ''}\n`);
      } catch (error) {
        print('stderr', `${errorMessage(error)}\n`);
      }
    },
    // The value of a name under the pointer, while stopped; null otherwise.
    async hover(expression) {
      if (!client || state.status !== 'stopped' || state.frameId == null) return null;
      try {
        const body = await client.request('evaluate', { expression, frameId: state.frameId, context: 'hover' });
        return String(body.result ?? '');
      } catch {
        return null;
      }
    },
    clearConsole() {
      pendingOutput = [];
      set({ output: [] });
    },

    snapshot: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    decorate,

    dispose() {
      for (const off of offs.splice(0)) off?.();
      for (const listener of followed.values()) listener?.dispose?.();
      followed.clear();
      if (client) {
        App.StopDebugSession(client.session).catch(() => {});
        client.dispose();
        client = null;
      }
      if (reloadTimer) clearTimeout(reloadTimer);
      listeners.clear();
    },
  };
  return service;
}

function breakpointClass(one) {
  if (!one.enabled) return 'debug-breakpoint disabled';
  const kind = one.logMessage ? ' log' : one.condition || one.hitCondition ? ' conditional' : '';
  return `debug-breakpoint${kind}${one.verified ? '' : ' unverified'}`;
}

function breakpointHover(one) {
  const parts = [];
  if (one.condition) parts.push(`Condition: ${one.condition}`);
  if (one.hitCondition) parts.push(`Hit count: ${one.hitCondition}`);
  if (one.logMessage) parts.push(`Log: ${one.logMessage}`);
  if (!one.verified) parts.push(one.message || 'Not verified by the debug adapter');
  return parts.join('\n\n') || 'Breakpoint';
}
