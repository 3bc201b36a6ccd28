// The language servers as a user meets them in the page: markers, the status line, the
// Problems view, restarts, a server's requests to show documents, closing labels and
// the settings file, against the fake bridge and a scripted server.
import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { mounted, mountedMonaco, typeInEditor } from '@monaco-editor/react';
import { Root } from './Root.jsx';
import { handleStartCalls, handleTextReads, logText, menuEntry } from '../test/page.js';
import { acceptServerMessages, fakeServer } from '../test/fakeServer.js';

const transport = window.__ketrilTransport;
const ROOT = '/p/app';
const TREE = {
  name: 'app',
  path: ROOT,
  isDir: true,
  children: [{ name: 'main.dart', path: `${ROOT}/main.dart`, isDir: false, children: null }],
};
const CAPABILITIES = { completionProvider: { triggerCharacters: ['.'], resolveProvider: true }, hoverProvider: true, renameProvider: { prepareProvider: true }, inlayHintProvider: true };

// Opens the project and main.dart; the Dart server starts as `dart-1` and is initialized.
async function openDartFile() {
  handleStartCalls();
  handleTextReads((path) => (path.endsWith('other.dart') ? 'line\n'.repeat(10) : `text of ${path}`));
  acceptServerMessages();
  transport.handle('OpenFolderToDepth', TREE);
  transport.handle('GetProjectSummary', { name: 'app' });
  transport.handle('GetLanguageServers', { languageServers: [{ language: 'dart', fileExtensions: ['.dart'] }], settingsError: null });
  const servers = { current: 'dart-1' };
  const reply = () => ({ server: servers.current, language: 'dart', rootPath: ROOT, rootUri: `file://${ROOT}`, fileExtensions: ['.dart'] });
  // The page's first call for a language asks for a fresh server, later ones reach the running one.
  transport.handle('RestartLanguageServer', reply);
  transport.handle('OpenLanguageServer', reply);
  const view = render(<Root />);
  fireEvent.click(menuEntry('File', 'Open Folder'));
  fireEvent.click(await screen.findByText('main.dart', { selector: '.tree-name' }));
  await waitFor(() => expect(mounted.current?.model?.getValue()).toBe(`text of ${ROOT}/main.dart`));
  const server = fakeServer('dart-1');
  await server.answer('initialize', { capabilities: CAPABILITIES });
  await server.notification('textDocument/didOpen');
  return { ...view, server, servers, model: mounted.current.model };
}

const statusText = () => document.querySelector('.status-line').textContent;
const diagnostic = (severity, line, message) => ({ severity, message, range: { start: { line, character: 2 }, end: { line, character: 6 } } });

describe('language servers in the page', () => {
  it('shows diagnostics as markers, counts them in the status line and lists them by file in Problems; a click opens the place', async () => {
    const { server, model } = await openDartFile();
    expect(statusText()).toContain('No problems');
    server.send({ method: 'textDocument/publishDiagnostics', params: { uri: `file://${ROOT}/main.dart`, diagnostics: [diagnostic(2, 0, 'Unused import.'), diagnostic(1, 3, "Undefined name 'Colum'.")] } });
    server.send({ method: 'textDocument/publishDiagnostics', params: { uri: `file://${ROOT}/lib/other.dart`, diagnostics: [diagnostic(1, 7, 'Missing semicolon.')] } });
    await waitFor(() => expect(statusText()).toContain('2 errors, 1 warning'));
    const markers = mountedMonaco.current.editor.markers.get(model);
    expect(markers.map((marker) => [marker.severity, marker.message, marker.startLineNumber, marker.startColumn])).toEqual([
      [4, 'Unused import.', 1, 3],
      [8, "Undefined name 'Colum'.", 4, 3],
    ]);

    fireEvent.click(screen.getByRole('tab', { name: 'Problems' }));
    const groups = [...document.querySelectorAll('.problem-group')].map((group) => [
      group.querySelector('.problem-file').firstChild.textContent.trim(),
      [...group.querySelectorAll('.problem-message')].map((message) => message.textContent),
    ]);
    expect(groups).toEqual([
      ['lib/other.dart', ['Missing semicolon.']],
      ['main.dart', ["Undefined name 'Colum'.", 'Unused import.']],
    ]);
    fireEvent.click(screen.getByText('Missing semicolon.'));
    await waitFor(() => expect(document.querySelector('.tab.active .tab-name')?.textContent).toBe('other.dart'));
    expect(mounted.current.position).toEqual({ lineNumber: 8, column: 3 });

    // A file whose problems are fixed leaves the list and the counts.
    server.send({ method: 'textDocument/publishDiagnostics', params: { uri: `file://${ROOT}/lib/other.dart`, diagnostics: [] } });
    await waitFor(() => expect(statusText()).toContain('1 error, 1 warning'));
  });

  it.each([
    ['the analyzer reports work', { method: '$/analyzerStatus', params: { isAnalyzing: true } }, 'Analyzing...'],
    ['progress begins', { method: '$/progress', params: { token: 't', value: { kind: 'begin', title: 'Analyzing' } } }, 'Analyzing...'],
    ['the program cannot be found', ['unavailable', 'dart was not found on the search path'], 'Dart analysis unavailable'],
    ['the server crashed', ['crashed', 'exit status 3'], 'Dart analysis restarting...'],
    ['the back end gave up on it', ['failed', 'three crashes in three minutes'], 'Dart analysis stopped'],
  ])('says so in the status line when %s', async (_name, message, text) => {
    const { server } = await openDartFile();
    if (Array.isArray(message)) transport.emit('language_server_state', 'dart-1', 'dart', ...message);
    else server.send(message);
    await waitFor(() => expect(statusText()).toContain(text));
    expect(mounted.current.model.getValue()).toBe(`text of ${ROOT}/main.dart`);
  });

  it('offers a restart after the back end gave up, and leaves the missing program\'s line to the back end', async () => {
    const { servers } = await openDartFile();
    transport.emit('language_server_state', 'dart-1', 'dart', 'unavailable', 'dart was not found; install the Flutter SDK');
    transport.emit('language_server_state', 'dart-1', 'dart', 'unavailable', 'dart was not found; install the Flutter SDK');
    await waitFor(() => expect(statusText()).toContain('Dart analysis unavailable'));
    // The back end says where it looked in the terminal; the page adds no second line.
    expect(await logText()).not.toContain('dart was not found');

    transport.emit('language_server_state', 'dart-1', 'dart', 'failed', 'gave up');
    servers.current = 'dart-3';
    transport.handle('RestartLanguageServer', () => ({ server: 'dart-3', language: 'dart', rootPath: ROOT, rootUri: `file://${ROOT}`, fileExtensions: ['.dart'] }));
    fireEvent.click(await screen.findByRole('button', { name: 'Restart' }));
    await fakeServer('dart-3').answer('initialize', { capabilities: {} });
    expect(transport.calls('RestartLanguageServer')).toEqual([['dart'], ['dart']]);
  });

  it('initializes again and opens the open documents on the new id after the back end restarted the server', async () => {
    const { servers } = await openDartFile();
    act(() => typeInEditor('typed, not saved'));
    transport.emit('language_server_state', 'dart-1', 'dart', 'crashed', 'signal 9');
    servers.current = 'dart-2';
    transport.emit('language_server_state', 'dart-2', 'dart', 'running', '');
    const next = fakeServer('dart-2');
    await next.answer('initialize', { capabilities: {} });
    const open = await next.notification('textDocument/didOpen');
    expect(open.params.textDocument).toMatchObject({ uri: `file://${ROOT}/main.dart`, text: 'typed, not saved' });
    expect(mounted.current.model.getValue()).toBe('typed, not saved');
  });

  it('initializes a server once when its running state and the reply that starts it both arrive', async () => {
    const { server } = await openDartFile();
    transport.emit('language_server_state', 'dart-1', 'dart', 'running', '');
    fireEvent.click(screen.getByRole('tab', { name: 'Problems' }));
    await waitFor(() => expect(statusText()).toContain('No problems'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(server.sent().filter((message) => message.method === 'initialize')).toHaveLength(1);
    expect(transport.calls('RestartLanguageServer')).toEqual([['dart']]);
    expect(transport.calls('OpenLanguageServer')).toEqual([]);
  });

  it('opens a file the server shows, and asks before anything happens with another address', async () => {
    const { server } = await openDartFile();
    server.send({ id: 'show-1', method: 'window/showDocument', params: { uri: `file://${ROOT}/lib/b.dart`, selection: { start: { line: 4, character: 1 }, end: { line: 4, character: 1 } } } });
    await waitFor(() => expect(server.sent().find((message) => message.id === 'show-1')?.result).toEqual({ success: true }));
    await waitFor(() => expect(document.querySelector('.tab.active .tab-name')?.textContent).toBe('b.dart'));

    const reads = transport.calls('ReadFileForEditor').length;
    server.send({ id: 'show-2', method: 'window/showDocument', params: { uri: 'https://dart.dev/tools/linter-rules', external: true } });
    const notice = await screen.findByRole('alert');
    expect(notice.textContent).toContain('https://dart.dev/tools/linter-rules');
    expect(server.sent().find((message) => message.id === 'show-2')).toBeUndefined();
    fireEvent.click(within(notice).getByText('Ignore'));
    await waitFor(() => expect(server.sent().find((message) => message.id === 'show-2')?.result).toEqual({ success: false }));
    expect(transport.calls('ReadFileForEditor').length).toBe(reads);
    expect(transport.calls('OpenWebAddress')).toEqual([]);

    // Agreed to, a web address goes to the system's browser.
    transport.handle('OpenWebAddress', () => undefined);
    server.send({ id: 'show-3', method: 'window/showDocument', params: { uri: 'https://dart.dev/tools/linter-rules', external: true } });
    fireEvent.click(within(await screen.findByRole('alert')).getByText('Open in browser'));
    await waitFor(() => expect(server.sent().find((message) => message.id === 'show-3')?.result).toEqual({ success: true }));
    expect(transport.calls('OpenWebAddress')).toEqual([['https://dart.dev/tools/linter-rules']]);
  });

  it('refuses an edit of a file outside the project with a line saying so', async () => {
    const { server } = await openDartFile();
    server.send({ id: 'edit-1', method: 'workspace/applyEdit', params: { edit: { changes: { 'file:///etc/hosts': [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: 'x' }] } } } });
    await waitFor(() => expect(server.sent().find((message) => message.id === 'edit-1')?.result).toMatchObject({ applied: false, failureReason: expect.stringContaining('outside the project') }));
    expect(await logText()).toContain('/etc/hosts is outside the project and not open in a tab.');
    expect(transport.calls('SaveFile')).toEqual([]);
  });

  it('draws the closing labels the Dart server sends after their parentheses', async () => {
    const { server, model } = await openDartFile();
    server.send({ method: 'dart/textDocument/publishClosingLabels', params: { uri: `file://${ROOT}/main.dart`, labels: [{ label: 'Column', range: { start: { line: 1, character: 4 }, end: { line: 9, character: 5 } } }] } });
    await waitFor(() => expect(model.decorations).toHaveLength(1));
    expect(model.decorations[0]).toMatchObject({
      range: { startLineNumber: 10, startColumn: 6, endLineNumber: 10, endColumn: 6 },
      options: { afterContentClassName: expect.stringMatching(/^closing-label closing-label-\d+$/) },
    });
    // The label's text is the class's ::after content, every mark in it escaped.
    const name = model.decorations[0].options.afterContentClassName.split(' ')[1];
    const rule = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).find((one) => one.selectorText?.startsWith(`.${name}`));
    expect(rule.style.content).toBe('" // Column"');
  });

  it('opens the settings file in a tab from the File menu', async () => {
    handleStartCalls();
    handleTextReads(() => '{}');
    transport.handle('GetLanguageServers', { languageServers: [], settingsError: null });
    transport.handle('OpenSettingsFile', '/home/u/.config/ketril/settings.json');
    render(<Root />);
    fireEvent.click(menuEntry('File', 'Language Server Settings'));
    await waitFor(() => expect(document.querySelector('.tab.active .tab-name')?.textContent).toBe('settings.json'));
  });

  it('reads the table again when the settings file is saved, and starts a changed server again', async () => {
    const { servers } = await openDartFile();
    const SETTINGS = '/home/u/.config/KetrilBuilder/settings.json';
    transport.handle('OpenSettingsFile', SETTINGS);
    fireEvent.click(menuEntry('File', 'Language Server Settings'));
    await waitFor(() => expect(document.querySelector('.tab.active .tab-name')?.textContent).toBe('settings.json'));
    transport.handle('GetLanguageServers', { languageServers: [{ language: 'dart', fileExtensions: ['.dart'], command: ['my-dart'] }], settingsError: null });
    transport.handle('SaveFile', () => undefined);
    servers.current = 'dart-2';
    act(() => typeInEditor('{"languageServers": {"dart": {"command": ["my-dart"]}}}'));
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(transport.calls('RestartLanguageServer')).toEqual([['dart'], ['dart']]));
    await fakeServer('dart-2').answer('initialize', { capabilities: {} });
  });

  // The editor's requests go to the server; these call the providers as the editor would.
  const provider = (method) => mountedMonaco.current.languages.registered.find(([name]) => name === method)[2];
  const token = { isCancellationRequested: false, onCancellationRequested: () => ({ dispose() {} }) };

  it('completes with the server\'s items and resolves the one shown for its documentation and import', async () => {
    const { server, model } = await openDartFile();
    const pending = provider('registerCompletionItemProvider').provideCompletionItems(model, { lineNumber: 1, column: 5 }, { triggerKind: 0 }, token);
    const request = await server.answer('textDocument/completion', {
      isIncomplete: false,
      items: [{ label: 'Padding', kind: 7, data: { library: 'package:flutter/widgets.dart' } }],
    });
    expect(request.params).toMatchObject({ textDocument: { uri: `file://${ROOT}/main.dart` }, position: { line: 0, character: 4 }, context: { triggerKind: 1 } });
    const { suggestions } = await pending;
    expect(suggestions.map((item) => item.label)).toEqual(['Padding']);
    const resolving = provider('registerCompletionItemProvider').resolveCompletionItem(suggestions[0], token);
    const resolve = await server.answer('completionItem/resolve', {
      label: 'Padding',
      documentation: { kind: 'markdown', value: 'A widget that insets its child.' },
      additionalTextEdits: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: "import 'package:flutter/widgets.dart';\n" }],
    });
    expect(resolve.params.data).toEqual({ library: 'package:flutter/widgets.dart' });
    expect(await resolving).toMatchObject({ documentation: { value: 'A widget that insets its child.' }, additionalTextEdits: [{ text: "import 'package:flutter/widgets.dart';\n" }] });
  });

  it('renames across the project: the open tab through its model, a file not open through the save, and says what changed', async () => {
    const { server, model } = await openDartFile();
    transport.handle('SaveFile', () => undefined);
    const location = provider('registerRenameProvider').resolveRenameLocation(model, { lineNumber: 1, column: 2 }, token);
    await server.answer('textDocument/prepareRename', { start: { line: 0, character: 0 }, end: { line: 0, character: 4 } });
    expect(await location).toMatchObject({ range: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 5 } });

    const renaming = provider('registerRenameProvider').provideRenameEdits(model, { lineNumber: 1, column: 2 }, 'words', token);
    const edit = (line, from, to) => ({ range: { start: { line, character: from }, end: { line, character: to } }, newText: 'words' });
    await server.answer('textDocument/rename', {
      changes: { [`file://${ROOT}/main.dart`]: [edit(0, 0, 4)], [`file://${ROOT}/lib/other.dart`]: [edit(0, 0, 4), edit(2, 0, 4)] },
    });
    expect(await renaming).toEqual({ edits: [] });
    expect(model.getValue()).toBe(`words of ${ROOT}/main.dart`);
    expect(transport.calls('SaveFile')).toEqual([[`${ROOT}/lib/other.dart`, `words\nline\nwords\n${'line\n'.repeat(7)}`]]);
    expect(await logText()).toContain('[SYSTEM] Renamed to words: 3 edits in 2 files (1 written to disk).');
  });

  it('shows the server\'s inlay hints where it puts them', async () => {
    const { server, model } = await openDartFile();
    const range = { startLineNumber: 1, startColumn: 1, endLineNumber: 20, endColumn: 1 };
    const pending = provider('registerInlayHintsProvider').provideInlayHints(model, range, token);
    const request = await server.answer('textDocument/inlayHint', [{ position: { line: 0, character: 4 }, label: [{ value: ': ' }, { value: 'String' }], kind: 1, paddingLeft: false }]);
    expect(request.params.range).toEqual({ start: { line: 0, character: 0 }, end: { line: 19, character: 0 } });
    expect((await pending).hints).toEqual([expect.objectContaining({ label: [{ label: ': ' }, { label: 'String' }], position: { lineNumber: 1, column: 5 }, kind: 1 })]);
  });

  it('opens a definition outside the project read-only, with a notice', async () => {
    await openDartFile();
    const opened = await mountedMonaco.current.editor.opener.openCodeEditor(null, { toString: () => 'file:///sdk/lib/core/string.dart' }, { startLineNumber: 3, startColumn: 7 });
    expect(opened).toBe(true);
    await waitFor(() => expect(document.querySelector('.tab.active .tab-name')?.textContent).toBe('string.dart'));
    expect(screen.getByText(/shown read-only/).textContent).toContain('Outside the project');
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(async () => expect(await logText()).toContain('Not saved: string.dart is shown read-only.'));
  });
});
