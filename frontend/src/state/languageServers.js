// The page's language servers: which server serves which file (the back end's table,
// GetLanguageServers), starting one when the first file of its language opens in a tab,
// starting over on a new id after the back end restarted it, and what its messages do
// in the page (markers, closing labels, the Problems list, notices, edits, documents
// shown). Tab texts are never touched by a server's state: a crash or a give-up only
// changes the status line.
import { App, EventsOn } from '../bridge.js';
import { copyText } from '../clipboard.js';
import { errorMessage } from '../errors.js';
import { toMarker, toRange, uriToPath } from '../language/convert.js';
import { createProblems } from '../language/problems.js';
import { applyWorkspaceEdit, editSummary } from '../language/workspaceEdit.js';
import { isWithin, joinPath } from './documents.js';
import { findNode } from './tree.js';

const extensionOf = (path) => {
  const base = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1).toLowerCase();
  const dot = base.lastIndexOf('.');
  return dot < 0 ? '' : base.slice(dot);
};

export const languageTitle = (language) =>
  ({ dart: 'Dart', c: 'C', cpp: 'C++' })[language] ?? String(language).charAt(0).toUpperCase() + String(language).slice(1);

// The status of one language's analysis for the status line, or null when it says
// nothing beyond the counts.
export function analysisText({ language, state, analyzing }) {
  const title = languageTitle(language);
  if (state === 'unavailable') return `${title} analysis unavailable`;
  if (state === 'failed') return `${title} analysis stopped`;
  if (state === 'crashed' || state === 'restarting' || state === 'error') return `${title} analysis restarting...`;
  if (state === 'starting') return `${title} analysis starting...`;
  if (analyzing) return 'Analyzing...';
  return null;
}

const MESSAGE_PREFIX = { 1: '[ERROR]', 2: '[WARNING]' };

// `options`: { documents, root() the project folder, tree() the project tree, log(text),
// openFile(path, at, readOnly), readFile(path) -> Promise<text> }.
export function createLanguageServers(options) {
  const { documents, log } = options;
  const problems = createProblems();
  const servers = new Map(); // language -> entry (see `entryOf`)
  const closingLabels = new Map(); // path -> decoration ids
  const said = new Set(); // lines said once
  const listeners = new Set();
  let table = [];
  let notices = [];
  let noticeCount = 0;
  let monaco = null;
  let disposed = false;
  const offs = [];

  const changed = () => {
    snapshot = null;
    for (const listener of [...listeners]) listener();
  };
  let snapshot = null;

  const entryOf = (language) => {
    let entry = servers.get(language);
    if (!entry) {
      entry = { language, client: null, reached: false, opening: null, connecting: null, state: '', detail: '', analyzing: false, progress: new Set(), providers: [] };
      servers.set(language, entry);
    }
    return entry;
  };

  const languageOf = (path) => {
    const extension = extensionOf(path);
    if (extension === '') return null;
    return table.find((server) => (server.fileExtensions ?? []).some((one) => one.toLowerCase() === extension))?.language ?? null;
  };

  const sayOnce = (line) => {
    if (said.has(line)) return;
    said.add(line);
    log(line);
  };

  // The page's notices (a server's messages and questions). `actions` are the answers a
  // user may give; `settle(answer)` is called once with one of them, or null.
  const addNotice = (type, text, actions = [], settle = () => {}) => {
    const notice = { id: ++noticeCount, type, text, actions, settle };
    notices = [...notices, notice];
    changed();
    return notice;
  };
  const answerNotice = (id, answer) => {
    const notice = notices.find((one) => one.id === id);
    if (!notice) return;
    notices = notices.filter((one) => one !== notice);
    changed();
    notice.settle(answer ?? null);
  };
  const ask = (type, text, actions) => new Promise((resolve) => addNotice(type, text, actions, resolve));

  const withMonaco = () => {
    if (monaco) return monaco;
    monaco = documents.editorNamespace();
    if (!monaco) return null;
    // F12 and the references list open other files in tabs; a file outside the project
    // (the SDK's or a package's source) opens read-only.
    offs.push(
      monaco.editor.registerEditorOpener?.({
        openCodeEditor(_source, resource, selection) {
          const path = documents.pathOf(monaco.editor.getModel?.(resource)) ?? uriToPath(resource.toString());
          if (!path) return false;
          const start = selection ? { line: selection.startLineNumber ?? selection.lineNumber, column: selection.startColumn ?? selection.column } : null;
          openAnywhere(path, start);
          return true;
        },
      })?.dispose ?? (() => {}),
    );
    return monaco;
  };

  const outsideProject = (path) => {
    const root = options.root();
    return root === '' || !isWithin(path, root);
  };

  const openAnywhere = (path, at) => options.openFile(path, at, outsideProject(path) && !documents.model(path));

  const markersOf = (language, path, model) => {
    const editor = withMonaco();
    if (!editor || !model) return;
    const diagnostics = problems.diagnosticsOf(language, path);
    editor.editor.setModelMarkers(model, `language-server-${language}`, diagnostics.map((one) => toMarker(one, (uri) => (uri ? editor.Uri.parse(uri) : undefined))));
  };

  const setClosingLabels = (path, labels) => {
    const model = documents.model(path);
    if (!model) return;
    const decorations = labels.map((label) => ({
      range: { ...toEditorPoint(label.range.end), endLineNumber: label.range.end.line + 1, endColumn: label.range.end.character + 1 },
      options: { description: 'closing-label', afterContentClassName: `closing-label ${closingLabelClass(String(label.label ?? ''))}` },
    }));
    closingLabels.set(path, model.deltaDecorations(closingLabels.get(path) ?? [], decorations));
  };

  const editEnv = (client) => ({
    root: options.root,
    model: (path) => documents.model(path),
    versionOf: (path) => client?.versionOf(path) ?? null,
    read: (path) => options.readFile(path),
    save: (path, text) => App.SaveFile(path, text),
  });

  const applyEdit = async (client, edit, label) => {
    const result = await applyWorkspaceEdit(edit, editEnv(client));
    if (!result.applied) log(`[SYSTEM] ${label ? `${label}: ` : ''}Edit from the language server refused: ${result.failureReason}\n`);
    return result;
  };

  const hostFor = (entry) => ({
    diagnostics(uri, diagnostics) {
      const path = uriToPath(uri);
      if (!path) return;
      problems.publish(entry.language, path, uri, diagnostics);
      markersOf(entry.language, path, documents.model(path));
    },
    closingLabels(uri, labels) {
      const path = uriToPath(uri);
      if (path) setClosingLabels(path, labels);
    },
    analyzing(busy) {
      entry.analyzing = busy;
      changed();
    },
    progress(token, value) {
      if (value.kind === 'begin') entry.progress.add(token);
      else if (value.kind === 'end') entry.progress.delete(token);
      else return;
      changed();
    },
    applyEdit: (edit, label, client) => applyEdit(client, edit, label),
    showMessage(type, text) {
      if (MESSAGE_PREFIX[type]) log(`${MESSAGE_PREFIX[type]} ${languageTitle(entry.language)} language server: ${text}\n`);
      addNotice(type, text);
    },
    askMessage: (type, text, actions) => ask(type, text, actions),
    showDocument: (params) => showDocument(params),
    logError(text) {
      sayOnce(`[ERROR] ${languageTitle(entry.language)} language server: ${text}\n`);
    },
  });

  // A file: address opens in a tab at the range; any other address is never opened by
  // itself: the user is asked, and a web address the user agrees to opens in the
  // system's browser (the window itself opens no other sites). Other schemes are only
  // offered as text to copy.
  const showDocument = async ({ uri, external, selection }) => {
    const path = uriToPath(uri);
    if (path && !external) {
      openAnywhere(path, selection ? { line: selection.start.line + 1, column: selection.start.character + 1 } : null);
      return { success: true };
    }
    const address = String(uri);
    const web = /^https?:\/\/\S+$/i.test(address);
    const yes = web ? 'Open in browser' : 'Copy address';
    const question = web
      ? `The language server asks to open ${address}. Open it in the browser?`
      : `The language server asks to open ${address}. Copy the address?`;
    const answer = await ask(3, question, [{ title: yes }, { title: 'Ignore' }]);
    if (answer?.title !== yes) return { success: false };
    if (web) {
      try {
        await App.OpenWebAddress(address);
        return { success: true };
      } catch (error) {
        log(`[ERROR] ${errorMessage(error)}\n`);
        return { success: false };
      }
    }
    try {
      await copyText(address);
      log(`[SYSTEM] Copied: ${address}\n`);
    } catch {
      log(`[SYSTEM] Address from the language server: ${address}\n`);
    }
    return { success: false };
  };

  const dropClient = (entry) => {
    for (const disposable of entry.providers) disposable?.dispose?.();
    entry.providers = [];
    entry.client?.dispose();
    entry.client = null;
    entry.analyzing = false;
    entry.progress.clear();
    problems.clear(entry.language);
    for (const [path, model] of documents.entries()) {
      if (languageOf(path) !== entry.language) continue;
      markersOf(entry.language, path, model);
      setClosingLabels(path, []);
    }
  };

  // The files the server needs open besides the tabs (pubspec.yaml, analysis_options.yaml).
  const extraPaths = (reply) =>
    (Array.isArray(reply.openWithServer) ? reply.openWithServer : [])
      .filter((name) => typeof name === 'string' && name !== '' && reply.rootPath)
      .map((name) => joinPath(reply.rootPath, name));

  // Connects to the server of `reply` once: a second call for the same id (the state
  // event and the call's reply both saying it runs) waits for the first.
  const connect = (entry, reply) => {
    if (entry.client && !entry.client.disposed && entry.client.server === reply.server) return Promise.resolve(entry.client);
    if (entry.connecting?.server === reply.server) return entry.connecting.promise;
    const promise = connectNow(entry, reply).finally(() => {
      if (entry.connecting?.promise === promise) entry.connecting = null;
    });
    entry.connecting = { server: reply.server, promise };
    return promise;
  };

  const connectNow = async (entry, reply) => {
    dropClient(entry);
    const { createLanguageClient, registerProviders } = await import('../language/lsp.js');
    if (disposed) return null;
    const bridge = { on: EventsOn, send: (server, text) => App.SendToLanguageServer(server, text) };
    const client = createLanguageClient(reply, bridge, hostFor(entry));
    entry.client = client;
    for (const [path, model] of documents.entries()) if (languageOf(path) === entry.language) client.open(path, { model });
    for (const path of extraPaths(reply)) {
      const model = documents.model(path);
      if (model) client.open(path, { model });
      else {
        options.readFile(path).then(
          (text) => {
            if (entry.client === client && !client.follows(path)) client.open(path, { text });
          },
          () => {},
        );
      }
    }
    try {
      await client.start();
    } catch (error) {
      if (entry.client === client) {
        log(`[ERROR] The ${languageTitle(entry.language)} language server did not start: ${errorMessage(error)}\n`);
        dropClient(entry);
      }
      return null;
    }
    if (entry.client !== client) return null;
    const editor = withMonaco();
    if (editor) {
      entry.providers = registerProviders(editor, client, {
        pathOf: (model) => documents.pathOf(model),
        modelOf: (path) => documents.model(path),
        applyEdit: (edit) => applyEdit(client, edit),
        renamed: (newName, result) => log(`[SYSTEM] Renamed to ${newName}: ${editSummary(result)}.\n`),
        diagnosticsAt: (path, range) => {
          const wanted = toRange(range);
          return problems
            .diagnosticsOf(entry.language, path)
            .filter((one) => one.range.start.line <= wanted.end.line && one.range.end.line >= wanted.start.line);
        },
        log,
      });
    }
    changed();
    return client;
  };

  // Starts (or reaches) the server of a language through `open`, connecting once to
  // the id it answers with; a state event that says the same server runs while this is
  // under way waits for it instead of connecting twice.
  const reach = (entry, open) => {
    entry.reached = true;
    entry.opening = open(entry.language)
      .then(
        (reply) => {
          entry.opening = null;
          return disposed || !reply?.server ? null : connect(entry, reply);
        },
        (error) => {
          entry.opening = null;
          // The state event says it already when the program is missing.
          if (entry.state !== 'unavailable') sayOnce(`[ERROR] ${errorMessage(error)}\n`);
          return null;
        },
      );
    return entry.opening;
  };

  // The running client of a language, starting its server when none runs. The first
  // time in this page's life a server is asked for a fresh one: a server left running by
  // a page that has since been loaded again was initialized by that page, and takes no
  // second `initialize`.
  const ensure = (language) => {
    const entry = entryOf(language);
    if (entry.client && !entry.client.disposed) return Promise.resolve(entry.client);
    if (entry.opening) return entry.opening;
    return reach(entry, entry.reached ? App.OpenLanguageServer : App.RestartLanguageServer);
  };

  const wanted = (language) => documents.entries().some(([path]) => languageOf(path) === language);

  const modelEvent = (kind, path, model, from) => {
    if (kind === 'open') {
      for (const entry of servers.values()) {
        if (entry.client && extraPaths(entry.client.reply).includes(path)) entry.client.open(path, { model });
      }
      const language = languageOf(path);
      if (!language) return;
      markersOf(language, path, model);
      ensure(language).then((client) => client?.open(path, { model }));
    } else if (kind === 'close') {
      closingLabels.delete(path);
      for (const entry of servers.values()) {
        const client = entry.client;
        if (!client?.follows(path)) continue;
        if (extraPaths(client.reply).includes(path)) {
          client.close(path, model.getValue());
          options.readFile(path).then((text) => client.replaceText(path, text), () => {});
        } else {
          client.close(path);
        }
      }
    } else if (kind === 'saved') {
      for (const entry of servers.values()) entry.client?.saved(path);
      if (path === settingsPath) readTable({ restartChanged: true });
    } else if (kind === 'move') {
      for (const entry of servers.values()) entry.client?.moved(from, path);
    }
  };

  const onState = (server, language, state, detail) => {
    const entry = entryOf(String(language));
    entry.state = String(state);
    entry.detail = String(detail ?? '');
    const mine = entry.client && entry.client.server === server;
    if (state === 'running') {
      if (!mine && (entry.client || wanted(entry.language))) {
        if (entry.client) dropClient(entry);
        ensure(entry.language);
      }
    } else if (['crashed', 'failed', 'unavailable', 'stopped', 'error'].includes(state)) {
      // A missing program is said in the terminal by the back end, once; the status
      // line carries its words as a tooltip.
      if (mine) dropClient(entry);
    }
    changed();
  };

  // Files changed on disk: written ("file_changed") and folders whose entries changed
  // ("tree_changed", compared with the project tree as it was before the change).
  const filesChanged = (changes) => {
    for (const entry of servers.values()) entry.client?.filesChanged(changes);
  };
  const onFileChanged = (path) => {
    const file = String(path ?? '');
    if (file === '') return;
    filesChanged([{ path: file, type: 2 }]);
    for (const entry of servers.values()) {
      const client = entry.client;
      if (client?.follows(file) && !documents.model(file)) options.readFile(file).then((text) => client.replaceText(file, text), () => {});
    }
  };
  const onTreeChanged = (folders) => {
    if (!Array.isArray(folders) || ![...servers.values()].some((entry) => entry.client)) return;
    for (const folder of new Set(folders.map(String))) {
      const node = findNode(options.tree(), folder);
      if (!node?.isDir || node.unread) continue;
      const before = new Set((node.children ?? []).filter((child) => !child.isDir).map((child) => child.path));
      App.ListFolder(folder).then(
        (entries) => {
          const after = new Set((Array.isArray(entries) ? entries : []).filter((child) => !child.isDir).map((child) => child.path));
          const changes = [
            ...[...after].filter((path) => !before.has(path)).map((path) => ({ path, type: 1 })),
            ...[...before].filter((path) => !after.has(path)).map((path) => ({ path, type: 3 })),
          ];
          if (changes.length > 0) filesChanged(changes);
        },
        () => {},
      );
    }
  };

  // Reads the table of servers; the files open in tabs bring up the servers of the
  // languages it now names, and with `restartChanged` a running server whose entry
  // changed is started again with the new one.
  let settingsPath = null;
  const readTable = ({ restartChanged }) =>
    App.GetLanguageServers().then(
      (list) => {
        // {languageServers: [...], settingsError}; the back end says a bad settings file
        // in the terminal itself.
        const before = new Map(table.map((server) => [server.language, JSON.stringify(server)]));
        table = Array.isArray(list?.languageServers) ? list.languageServers : [];
        if (restartChanged) {
          for (const server of table) {
            const entry = servers.get(server.language);
            if (entry?.client && before.get(server.language) !== JSON.stringify(server)) service.restart(server.language);
          }
        }
        for (const [path, model] of documents.entries()) modelEvent('open', path, model);
      },
      () => {},
    );

  const service = {
    problems,

    start() {
      disposed = false;
      offs.push(documents.onModel(modelEvent));
      offs.push(EventsOn('language_server_state', onState));
      offs.push(EventsOn('file_changed', onFileChanged));
      offs.push(EventsOn('tree_changed', onTreeChanged));
      return readTable({ restartChanged: false });
    },

    // The settings file open in a tab: saving it reads the table again.
    settingsOpened(path) {
      settingsPath = path;
    },

    // The project changed: the servers of the old one are let go; the files still open
    // bring up the new project's.
    projectChanged() {
      for (const entry of servers.values()) {
        if (!entry.client) continue;
        dropClient(entry);
        if (wanted(entry.language)) ensure(entry.language);
      }
      changed();
    },

    restart(language) {
      const entry = entryOf(language);
      dropClient(entry);
      entry.state = 'starting';
      changed();
      return reach(entry, App.RestartLanguageServer);
    },

    // Symbols across the project from every running server: [{ name, kind, container, path, line, column }].
    async workspaceSymbols(query) {
      const lists = await Promise.all(
        [...servers.values()]
          .filter((entry) => entry.client?.ready && entry.client.capabilities.workspaceSymbolProvider)
          .map((entry) => entry.client.request('workspace/symbol', { query }).catch(() => [])),
      );
      return lists.flatMap((list) =>
        (Array.isArray(list) ? list : []).flatMap((symbol) => {
          const path = uriToPath(symbol.location?.uri);
          if (!path) return [];
          const start = symbol.location.range?.start ?? { line: 0, character: 0 };
          return [{ name: symbol.name, kind: symbol.kind, container: symbol.containerName ?? '', path, line: start.line + 1, column: start.character + 1 }];
        }),
      );
    },

    openAt: (path, at) => openAnywhere(path, at),
    answerNotice,

    snapshot() {
      if (!snapshot) {
        snapshot = {
          languages: [...servers.values()]
            .filter((entry) => entry.state !== '' || entry.client)
            .map((entry) => ({
              language: entry.language,
              state: entry.state,
              detail: entry.detail,
              analyzing: entry.analyzing || entry.progress.size > 0,
            })),
          notices,
        };
      }
      return snapshot;
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    dispose() {
      disposed = true;
      for (const off of offs.splice(0)) off?.();
      monaco = null;
      for (const entry of servers.values()) dropClient(entry);
      listeners.clear();
    },
  };
  return service;
}

// A label's text as the inside of a CSS string: every character but letters, digits,
// spaces and a few marks written as an escape, so that no label can end the string.
const cssString = (text) =>
  [...text].map((character) => (/[A-Za-z0-9 _.,<>/-]/.test(character) ? character : `\\${character.codePointAt(0).toString(16)} `)).join('');

// Closing labels are drawn by the stylesheet, after the closing parenthesis: each
// distinct label text gets a class whose ::after content it is. (Text injected through
// a decoration's `after` option was not drawn in the page's editor when tried in the
// real window.) Widget names repeat, so the classes stay few.
const closingLabelClasses = new Map();
let closingLabelSheet = null;
function closingLabelClass(label) {
  let name = closingLabelClasses.get(label);
  if (name) return name;
  name = `closing-label-${closingLabelClasses.size}`;
  closingLabelClasses.set(label, name);
  if (!closingLabelSheet) {
    const style = document.createElement('style');
    document.head.appendChild(style);
    closingLabelSheet = style.sheet;
  }
  closingLabelSheet?.insertRule(`.${name}::after { content: "${cssString(` // ${label}`)}"; }`, closingLabelSheet.cssRules.length);
  return name;
}

const toEditorPoint = (position) => ({ startLineNumber: position.line + 1, startColumn: position.character + 1 });

