import { beforeEach, describe, expect, it, vi } from 'vitest';
import { waitFor } from '@testing-library/react';
import { App, EventsOn } from '../bridge.js';
import { createLanguageClient, RequestTimeout } from './client.js';
import { acceptServerMessages, fakeServer } from '../test/fakeServer.js';

const REPLY = {
  server: 'dart-1',
  language: 'dart',
  rootPath: '/p/app',
  rootUri: 'file:///p/app',
  initializationOptions: { closingLabels: true, suggestFromUnimportedLibraries: true },
  settings: { dart: { lineLength: 100 } },
  fileExtensions: ['.dart'],
};

const bridge = { on: EventsOn, send: (server, text) => App.SendToLanguageServer(server, text) };

function hostStub() {
  return {
    diagnostics: vi.fn(),
    closingLabels: vi.fn(),
    analyzing: vi.fn(),
    progress: vi.fn(),
    applyEdit: vi.fn(async () => ({ applied: true })),
    showMessage: vi.fn(),
    askMessage: vi.fn(async () => null),
    showDocument: vi.fn(async () => ({ success: true })),
    logError: vi.fn(),
  };
}

// An editor model's part the client uses: its text and its change events.
function modelWith(text) {
  const listeners = new Set();
  return {
    getValue: () => text,
    onDidChangeContent(listener) {
      listeners.add(listener);
      return { dispose: () => listeners.delete(listener) };
    },
    fire: (changes) => listeners.forEach((listener) => listener({ changes })),
  };
}

async function started(reply = REPLY, capabilities = {}) {
  const host = hostStub();
  const client = createLanguageClient(reply, bridge, host);
  const server = fakeServer(reply.server);
  const ready = client.start();
  await server.answer('initialize', { capabilities });
  await ready;
  return { client, server, host };
}

beforeEach(() => acceptServerMessages());

describe('the language client', () => {
  it('initializes with the root, the options and the capabilities the Dart server checks, then opens its documents', async () => {
    const host = hostStub();
    const client = createLanguageClient(REPLY, bridge, host);
    const server = fakeServer('dart-1');
    client.open('/p/app/lib/main.dart', { model: modelWith('void main() {}\n') });
    const ready = client.start();
    const { params } = await server.answer('initialize', { capabilities: {} });
    await ready;
    expect(params).toMatchObject({
      rootUri: 'file:///p/app',
      rootPath: '/p/app',
      workspaceFolders: [{ uri: 'file:///p/app', name: 'app' }],
      initializationOptions: { closingLabels: true, suggestFromUnimportedLibraries: true },
    });
    const caps = params.capabilities;
    expect(caps.general.positionEncodings).toEqual(['utf-16']);
    expect(caps.textDocument.codeAction.codeActionLiteralSupport.codeActionKind.valueSet).toEqual(
      expect.arrayContaining(['quickfix', 'refactor', 'refactor.extract', 'refactor.inline', 'refactor.rewrite', 'source', 'source.organizeImports']),
    );
    expect(caps.textDocument.completion.completionItem).toMatchObject({ snippetSupport: true, insertReplaceSupport: true });
    expect(caps.workspace).toMatchObject({ applyEdit: true, configuration: true, didChangeWatchedFiles: { dynamicRegistration: true } });
    expect(caps.window).toMatchObject({ workDoneProgress: true, showDocument: { support: true } });
    await server.notification('initialized');
    const open = await server.notification('textDocument/didOpen');
    expect(open.params.textDocument).toEqual({ uri: 'file:///p/app/lib/main.dart', languageId: 'dart', version: 1, text: 'void main() {}\n' });
    // Initialize went first, then initialized, then the document.
    expect(server.sent().map((message) => message.method)).toEqual(['initialize', 'initialized', 'textDocument/didOpen']);
  });

  it.each([
    ['workspace/configuration', { items: [{ section: 'dart' }, { section: 'dart.lineLength' }, { section: 'other' }] }, [{ lineLength: 100 }, 100, null]],
    ['client/registerCapability', { registrations: [{ id: 'w', method: 'workspace/didChangeWatchedFiles', registerOptions: { watchers: [{ globPattern: '**/*.yaml' }] } }] }, null],
    ['window/workDoneProgress/create', { token: 't' }, null],
    ['workspace/applyEdit', { edit: { changes: {} } }, { applied: true }],
    ['window/showDocument', { uri: 'file:///p/app/lib/a.dart' }, { success: true }],
  ])('answers the server\'s %s', async (method, params, result) => {
    const { server } = await started();
    server.send({ id: 41, method, params });
    await waitFor(() => expect(server.sent().find((message) => message.id === 41)).toEqual({ jsonrpc: '2.0', id: 41, result }));
  });

  it('answers a request it does not know with an error, and passes over other servers\' messages and bodies that are not JSON', async () => {
    const { server, host } = await started();
    transport().emit('language_server_message', 'dart-0', JSON.stringify({ jsonrpc: '2.0', method: 'window/showMessage', params: { type: 3, message: 'old' } }));
    server.send('{not json');
    server.send({ id: 5, method: 'no/suchMethod', params: {} });
    server.send({ method: 'window/showMessage', params: { type: 3, message: 'new' } });
    await waitFor(() => expect(server.sent().find((message) => message.id === 5)?.error?.code).toBe(-32601));
    await waitFor(() => expect(host.showMessage).toHaveBeenCalledWith(3, 'new'));
    expect(host.showMessage).toHaveBeenCalledTimes(1);
    expect(host.logError).toHaveBeenCalledWith(expect.stringContaining('not JSON'));
  });

  it('sends the editor\'s changes as incremental changes, one notification per task, in UTF-16 units', async () => {
    const { client, server } = await started();
    const model = modelWith('a😀中b\n');
    client.open('/p/app/lib/a.dart', { model });
    // The editor counts the emoji as two columns: 中 is column 4, b column 5.
    model.fire([{ range: { startLineNumber: 1, startColumn: 4, endLineNumber: 1, endColumn: 5 }, rangeLength: 1, text: '字' }]);
    model.fire([{ range: { startLineNumber: 1, startColumn: 6, endLineNumber: 1, endColumn: 6 }, rangeLength: 0, text: '👍' }]);
    const change = await server.notification('textDocument/didChange');
    expect(change.params).toEqual({
      textDocument: { uri: 'file:///p/app/lib/a.dart', version: 2 },
      contentChanges: [
        { range: { start: { line: 0, character: 3 }, end: { line: 0, character: 4 } }, rangeLength: 1, text: '字' },
        { range: { start: { line: 0, character: 5 }, end: { line: 0, character: 5 } }, rangeLength: 0, text: '👍' },
      ],
    });
    client.saved('/p/app/lib/a.dart');
    client.close('/p/app/lib/a.dart');
    await server.notification('textDocument/didClose');
    expect(server.sent().slice(-3).map((message) => message.method)).toEqual(['textDocument/didChange', 'textDocument/didSave', 'textDocument/didClose']);
  });

  it('sends the changes typed before a request ahead of it', async () => {
    const { client, server } = await started();
    const model = modelWith('x');
    client.open('/p/app/lib/a.dart', { model });
    model.fire([{ range: { startLineNumber: 1, startColumn: 2, endLineNumber: 1, endColumn: 2 }, rangeLength: 0, text: '.' }]);
    client.request('textDocument/completion', {}).catch(() => {});
    await server.request('textDocument/completion');
    const methods = server.sent().map((message) => message.method);
    expect(methods.indexOf('textDocument/didChange')).toBeLessThan(methods.indexOf('textDocument/completion'));
  });

  it('cancels a request with $/cancelRequest when its time is up, or when the editor gives it up', async () => {
    const { client, server } = await started();
    await expect(client.request('textDocument/hover', {}, { timeoutMs: 20 })).rejects.toBeInstanceOf(RequestTimeout);
    const timedOut = await server.request('textDocument/hover');
    await waitFor(() => expect(server.sent()).toContainEqual({ jsonrpc: '2.0', method: '$/cancelRequest', params: { id: timedOut.id } }));

    let cancel;
    const token = { isCancellationRequested: false, onCancellationRequested: (listener) => ((cancel = listener), { dispose() {} }) };
    const given = client.request('textDocument/definition', {}, { token });
    const asked = await server.request('textDocument/definition');
    cancel();
    await expect(given).rejects.toThrow('cancelled');
    await waitFor(() => expect(server.sent()).toContainEqual({ jsonrpc: '2.0', method: '$/cancelRequest', params: { id: asked.id } }));
  });

  it('tells the server of watched files only when it asked for them', async () => {
    const { client, server } = await started();
    client.filesChanged([{ path: '/p/app/pubspec.yaml', type: 2 }]);
    server.send({ id: 9, method: 'client/registerCapability', params: { registrations: [{ id: 'w', method: 'workspace/didChangeWatchedFiles', registerOptions: { watchers: [{ globPattern: '**/pubspec.yaml' }] } }] } });
    await waitFor(() => expect(server.sent().some((message) => message.id === 9)).toBe(true));
    client.filesChanged([{ path: '/p/app/lib/a.dart', type: 2 }, { path: '/p/app/pubspec.yaml', type: 2 }]);
    const watched = await server.notification('workspace/didChangeWatchedFiles');
    expect(watched.params.changes).toEqual([{ uri: 'file:///p/app/pubspec.yaml', type: 2 }]);
    expect(server.sent().filter((message) => message.method === 'workspace/didChangeWatchedFiles')).toHaveLength(1);
  });
});

const transport = () => window.__ketrilTransport;
