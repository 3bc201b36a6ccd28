// One language server as the page sees it: the connection, the documents it is told
// about, the requests the editor makes of it and the requests it makes of the page.
//
// The editor never waits on the server: every request has a time limit (5 s for a
// completion, 10 s for the rest) after which it is cancelled with `$/cancelRequest` and
// its promise rejects; a request the editor itself gives up on is cancelled the same way.
// Changes to a document go out as the editor's own incremental changes, gathered over
// one task into one `didChange`, and always before a request about the document.
//
// The messages' shapes are the protocol package's types (vscode-languageserver-protocol),
// named here for editors and checkers; the page imports nothing of it at run time, since
// its code is only the method names and the types' checks, which cost 80 kB of script.
/** @typedef {import('vscode-languageserver-protocol').InitializeParams} InitializeParams */
/** @typedef {import('vscode-languageserver-protocol').ClientCapabilities} ClientCapabilities */
/** @typedef {import('vscode-languageserver-protocol').WorkspaceEdit} WorkspaceEdit */
import { CancellationTokenSource } from 'vscode-jsonrpc/browser';
import { languageForFile } from '../languages.js';
import { connectToServer } from './channel.js';
import { pathToUri, toContentChange } from './convert.js';
import { globMatcher } from './glob.js';

export const COMPLETION_TIMEOUT_MS = 5000;
export const REQUEST_TIMEOUT_MS = 10000;

// The code action kinds the client names, so that the server offers its fixes and
// refactorings as actions with their edits (without them the Dart server offers none).
export const CODE_ACTION_KINDS = [
  '',
  'quickfix',
  'refactor',
  'refactor.extract',
  'refactor.inline',
  'refactor.rewrite',
  'source',
  'source.organizeImports',
  'source.fixAll',
];

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, index) => from + index);

/** @type {ClientCapabilities} */
export const CLIENT_CAPABILITIES = Object.freeze({
  general: { positionEncodings: ['utf-16'] },
  workspace: {
    applyEdit: true,
    workspaceEdit: { documentChanges: true, failureHandling: 'abort' },
    configuration: true,
    workspaceFolders: true,
    didChangeWatchedFiles: { dynamicRegistration: true },
    symbol: { symbolKind: { valueSet: range(1, 26) } },
    executeCommand: {},
  },
  textDocument: {
    synchronization: { didSave: true, willSave: false, willSaveWaitUntil: false },
    completion: {
      completionItem: {
        snippetSupport: true,
        documentationFormat: ['markdown', 'plaintext'],
        resolveSupport: { properties: ['documentation', 'detail', 'additionalTextEdits'] },
        insertReplaceSupport: true,
        deprecatedSupport: true,
        tagSupport: { valueSet: [1] },
        labelDetailsSupport: true,
        commitCharactersSupport: true,
        preselectSupport: true,
      },
      completionItemKind: { valueSet: range(1, 25) },
      completionList: { itemDefaults: ['editRange', 'insertTextFormat', 'commitCharacters'] },
      contextSupport: true,
    },
    hover: { contentFormat: ['markdown', 'plaintext'] },
    signatureHelp: {
      signatureInformation: {
        documentationFormat: ['markdown', 'plaintext'],
        parameterInformation: { labelOffsetSupport: true },
        activeParameterSupport: true,
      },
      contextSupport: true,
    },
    definition: { linkSupport: true },
    references: {},
    documentSymbol: { hierarchicalDocumentSymbolSupport: true, symbolKind: { valueSet: range(1, 26) } },
    codeAction: {
      codeActionLiteralSupport: { codeActionKind: { valueSet: CODE_ACTION_KINDS } },
      isPreferredSupport: true,
      dataSupport: true,
      resolveSupport: { properties: ['edit'] },
    },
    formatting: {},
    rename: { prepareSupport: true },
    inlayHint: {},
    publishDiagnostics: {
      relatedInformation: true,
      tagSupport: { valueSet: [1, 2] },
      versionSupport: true,
      codeDescriptionSupport: true,
    },
  },
  window: {
    workDoneProgress: true,
    showMessage: { messageActionItem: { additionalPropertiesSupport: false } },
    showDocument: { support: true },
  },
});

export class RequestTimeout extends Error {
  constructor(method, ms) {
    super(`${method}: no answer from the language server within ${ms / 1000} s`);
    this.name = 'RequestTimeout';
  }
}

export class RequestCanceled extends Error {
  constructor(method) {
    super(`${method}: cancelled`);
    this.name = 'RequestCanceled';
  }
}

// The value of `section` ("dart" or "dart.lineLength") in the settings of the server's
// reply; settings named by the language itself may also be given as that section's body.
export function settingFor(settings, section, language) {
  if (section == null || section === '') return settings ?? null;
  let value = settings;
  const parts = String(section).split('.');
  if (settings && typeof settings === 'object' && !(parts[0] in settings) && parts[0] === language) parts.shift();
  for (const part of parts) {
    if (value == null || typeof value !== 'object' || !(part in value)) return null;
    value = value[part];
  }
  return value ?? null;
}

const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// `reply`: OpenLanguageServer's answer. `bridge`: { on, send } (EventsOn and
// SendToLanguageServer). `host`: what the server's messages reach in the page —
// diagnostics(uri, diagnostics), closingLabels(uri, labels), analyzing(bool),
// progress(token, value), applyEdit(edit, label) -> Promise<{applied, failureReason}>,
// showMessage(type, text), askMessage(type, text, actions) -> Promise<action | null>,
// showDocument(params) -> Promise<{success}>, logError(text).
export function createLanguageClient(reply, bridge, host) {
  const { server, language } = reply;
  const { connection } = connectToServer(server, bridge);
  const documents = new Map(); // path -> { uri, languageId, version, model, subscription, pending }
  const watchers = new Map(); // registration id -> matcher(path)
  let capabilities = {};
  let ready = false;
  let disposed = false;
  let flushQueued = false;

  const notify = (type, params) => {
    if (disposed) return;
    connection.sendNotification(type, params).catch((error) => host.logError?.(String(error?.message ?? error)));
  };

  // Sends the changes gathered since the last flush, one notification per document.
  const flush = () => {
    flushQueued = false;
    if (!ready || disposed) return;
    for (const document of documents.values()) {
      if (document.pending.length === 0) continue;
      document.version += 1;
      const contentChanges = document.pending;
      document.pending = [];
      notify('textDocument/didChange', {
        textDocument: { uri: document.uri, version: document.version },
        contentChanges,
      });
    }
  };

  const queueFlush = () => {
    if (flushQueued) return;
    flushQueued = true;
    queueMicrotask(flush);
  };

  const sendOpen = (document, text) => {
    notify('textDocument/didOpen', {
      textDocument: { uri: document.uri, languageId: document.languageId, version: document.version, text },
    });
  };

  const client = {
    server,
    language,
    reply,
    get capabilities() {
      return capabilities;
    },
    get ready() {
      return ready;
    },

    // Sends `initialize` and `initialized`, then opens the documents added so far.
    async start() {
      const result = await client.request(
        'initialize',
        {
          processId: null,
          clientInfo: { name: 'Ketril Universal Builder' },
          locale: 'en',
          rootPath: reply.rootPath ?? null,
          rootUri: reply.rootUri ?? null,
          workspaceFolders: reply.rootUri ? [{ uri: reply.rootUri, name: baseName(reply.rootPath ?? '') || reply.rootUri }] : null,
          initializationOptions: reply.initializationOptions ?? {},
          capabilities: CLIENT_CAPABILITIES,
          trace: 'off',
        },
        { timeoutMs: 60000, waitForReady: false },
      );
      if (disposed) return client;
      capabilities = result?.capabilities ?? {};
      ready = true;
      notify('initialized', {});
      for (const document of documents.values()) {
        document.pending = [];
        sendOpen(document, document.model ? document.model.getValue() : document.text);
        document.text = null;
      }
      return client;
    },

    // Starts following an editor model (`model`) or a file's text (`text`) as `path`.
    // A path followed already switches to the model's text when one is given.
    open(path, { model = null, text = '' } = {}) {
      if (disposed) return;
      const known = documents.get(path);
      if (known) {
        if (!model || known.model === model) return;
        known.subscription?.dispose();
        known.model = model;
        known.pending = [{ text: model.getValue() }];
        known.subscription = model.onDidChangeContent((event) => client.changed(path, event));
        queueFlush();
        return;
      }
      const document = {
        uri: pathToUri(path),
        languageId: languageForFile(path),
        version: 1,
        model,
        text: model ? null : text,
        pending: [],
        subscription: null,
      };
      documents.set(path, document);
      if (model) document.subscription = model.onDidChangeContent((event) => client.changed(path, event));
      if (ready) {
        sendOpen(document, model ? model.getValue() : text);
        document.text = null;
      }
    },

    // The editor's change event of a followed model.
    changed(path, event) {
      const document = documents.get(path);
      if (!document) return;
      const changes = event?.changes;
      if (!Array.isArray(changes) || changes.length === 0) {
        document.pending = [{ text: document.model?.getValue() ?? '' }];
      } else {
        for (const change of changes) document.pending.push(toContentChange(change));
      }
      queueFlush();
    },

    // A followed file's whole text changed (a file followed without a tab, on disk).
    replaceText(path, text) {
      const document = documents.get(path);
      if (!document || document.model) return;
      document.pending = [{ text }];
      queueFlush();
    },

    // Stops following `path`: its model is released; with `keepText` the server keeps
    // the document with that text (a file the server needs open at all times).
    close(path, keepText = null) {
      const document = documents.get(path);
      if (!document) return;
      document.subscription?.dispose();
      if (keepText !== null) {
        document.model = null;
        document.subscription = null;
        document.pending = [{ text: keepText }];
        queueFlush();
        return;
      }
      flush();
      documents.delete(path);
      if (ready) notify('textDocument/didClose', { textDocument: { uri: document.uri } });
    },

    saved(path) {
      const document = documents.get(path);
      if (!document || !ready) return;
      flush();
      notify('textDocument/didSave', { textDocument: { uri: document.uri } });
    },

    // Moves a followed document to a new path: closed under the old address, opened
    // under the new one.
    moved(from, to) {
      const document = documents.get(from);
      if (!document) return;
      const model = document.model;
      client.close(from);
      if (model) client.open(to, { model });
    },

    follows: (path) => documents.has(path),
    uriOf: (path) => documents.get(path)?.uri ?? null,
    // The version the server last heard of, for edits that name one.
    versionOf: (path) => documents.get(path)?.version ?? null,
    paths: () => [...documents.keys()],

    // Files changed on disk ([{ path, type }] with the protocol's 1 created, 2 changed,
    // 3 deleted), sent only when the server asked to watch such files.
    filesChanged(changes) {
      if (!ready || watchers.size === 0) return;
      const matchers = [...watchers.values()];
      const wanted = changes.filter((change) => matchers.some((matches) => matches(change.path)));
      if (wanted.length === 0) return;
      notify('workspace/didChangeWatchedFiles', {
        changes: wanted.map((change) => ({ uri: pathToUri(change.path), type: change.type })),
      });
    },

    // A request with a time limit. Settles with the answer, or rejects with
    // RequestTimeout (the server was told to cancel) or RequestCanceled (`token`, the
    // editor's, was cancelled; so was the server's request).
    request(method, params, { timeoutMs = REQUEST_TIMEOUT_MS, token = null, waitForReady = true } = {}) {
      if (disposed) return Promise.reject(new RequestCanceled(method));
      if (waitForReady && !ready) return Promise.reject(new Error(`${method}: the language server is not ready`));
      flush();
      const source = new CancellationTokenSource();
      const answer = connection.sendRequest(method, params, source.token);
      return new Promise((resolve, reject) => {
        let listener = null;
        const finish = () => {
          clearTimeout(timer);
          listener?.dispose?.();
          source.dispose();
        };
        const timer = setTimeout(() => {
          source.cancel();
          finish();
          reject(new RequestTimeout(method, timeoutMs));
        }, timeoutMs);
        if (token) {
          const cancel = () => {
            source.cancel();
            finish();
            reject(new RequestCanceled(method));
          };
          if (token.isCancellationRequested) cancel();
          else listener = token.onCancellationRequested?.(cancel) ?? null;
        }
        answer.then(
          (value) => {
            finish();
            resolve(value);
          },
          (error) => {
            finish();
            reject(error);
          },
        );
      });
    },

    notify,

    // Ends the connection; pending requests are dropped. Tab texts are never touched.
    dispose() {
      if (disposed) return;
      disposed = true;
      ready = false;
      for (const document of documents.values()) document.subscription?.dispose();
      documents.clear();
      connection.dispose();
    },
    get disposed() {
      return disposed;
    },
  };

  // What the server asks of the page.
  connection.onRequest('workspace/configuration', (params) =>
    (params?.items ?? []).map((item) => settingFor(reply.settings ?? {}, item.section, language)),
  );
  connection.onRequest('client/registerCapability', (params) => {
    for (const registration of params?.registrations ?? []) {
      if (registration.method !== 'workspace/didChangeWatchedFiles') continue;
      const patterns = (registration.registerOptions?.watchers ?? []).map((watcher) =>
        globMatcher(watcher.globPattern, reply.rootPath ?? ''),
      );
      watchers.set(registration.id, (path) => patterns.some((matches) => matches(path)));
    }
    return null;
  });
  connection.onRequest('client/unregisterCapability', (params) => {
    for (const registration of params?.unregisterations ?? params?.unregistrations ?? []) watchers.delete(registration.id);
    return null;
  });
  connection.onRequest('window/workDoneProgress/create', () => null);
  connection.onRequest('workspace/applyEdit', async (params) => {
    const result = await host.applyEdit(params?.edit, params?.label, client);
    return result.applied ? { applied: true } : { applied: false, failureReason: result.failureReason };
  });
  connection.onRequest('window/showMessageRequest', (params) =>
    host.askMessage(params?.type, String(params?.message ?? ''), Array.isArray(params?.actions) ? params.actions : []),
  );
  connection.onRequest('window/showDocument', (params) => host.showDocument(params ?? {}));
  for (const refresh of ['workspace/semanticTokens/refresh', 'workspace/inlayHint/refresh', 'workspace/codeLens/refresh', 'workspace/diagnostic/refresh']) {
    connection.onRequest(refresh, () => null);
  }

  connection.onNotification('textDocument/publishDiagnostics', (params) => host.diagnostics(params.uri, params.diagnostics ?? []));
  connection.onNotification('window/showMessage', (params) => host.showMessage(params?.type, String(params?.message ?? '')));
  connection.onNotification('window/logMessage', () => {});
  connection.onNotification('$/progress', (params) => host.progress(params?.token, params?.value ?? {}));
  connection.onNotification('$/analyzerStatus', (params) => host.analyzing(params?.isAnalyzing === true));
  connection.onNotification('dart/textDocument/publishClosingLabels', (params) =>
    host.closingLabels(params?.uri, Array.isArray(params?.labels) ? params.labels : []),
  );
  connection.onError(([error]) => host.logError?.(String(error?.message ?? error)));

  return client;
}
