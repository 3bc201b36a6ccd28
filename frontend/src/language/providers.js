// The editor's language features, answered by one language server: completion,
// parameter hints, hover, definition, references, rename, code actions, formatting and
// the file's symbols. Each is registered only when the server says it offers it, for
// the editor languages of the server's file extensions, and each answers only for the
// documents that server follows. A request that fails or runs out of time gives the
// editor nothing, never an error it would show.
import { languageForFile } from '../languages.js';
import { COMPLETION_TIMEOUT_MS } from './client.js';
import {
  fromRange,
  resolvedCompletionItem,
  narrowCompletionAnswer,
  toCompletionList,
  toDocumentSymbols,
  toHover,
  toInlayHint,
  toLocations,
  toPosition,
  toRange,
  toSignatureHelp,
  toTextEdit,
  uriToPath,
} from './convert.js';

// The editor languages of a server's file extensions (".dart" -> "dart").
export function editorLanguagesOf(extensions) {
  return [...new Set((extensions ?? []).map((extension) => languageForFile(`file${extension}`)))].filter(
    (id) => id !== 'plaintext',
  );
}

const quiet = (promise) => promise.catch(() => null);

// `env`: { pathOf(model) the tab path of a model or null, modelOf(path) the open model
// or null, applyEdit(edit) -> Promise<{ applied, failureReason, ... }>, renamed(newName,
// result), diagnosticsAt(path, range) the server's diagnostics there, log(text) }.
// Returns the disposables of everything registered.
export function registerProviders(monaco, client, env) {
  const caps = client.capabilities ?? {};
  const ids = editorLanguagesOf(client.reply.fileExtensions);
  const disposables = [];
  const register = (method, ...args) => {
    for (const id of ids) disposables.push(monaco.languages[method](id, ...args));
  };

  // The server's address of a model it follows, or null.
  const uriOf = (model) => {
    const path = env.pathOf(model);
    return path && client.follows(path) ? client.uriOf(path) : null;
  };
  const at = (model, position) => {
    const uri = uriOf(model);
    return uri ? { textDocument: { uri }, position: toPosition(position) } : null;
  };
  const ask = (method, params, token, timeoutMs) => quiet(client.request(method, params, { token, timeoutMs }));

  // A location for the editor: an open tab's model where the file is open, so that a
  // jump inside it stays in the tab, otherwise the file's own address.
  const toEditorLocation = ({ uri, range }) => {
    const path = uriToPath(uri);
    const model = path ? env.modelOf(path) : null;
    return { uri: model ? model.uri : monaco.Uri.parse(uri), range: fromRange(range) };
  };

  const executeCommand = (command) =>
    client
      .request('workspace/executeCommand', { command: command.command, arguments: command.arguments })
      .catch((error) => env.log(`[ERROR] ${command.title || command.command}: ${error?.message ?? error}\n`));

  // Runs a code action the user chose: resolved first when it came without its edit,
  // then its edit applied (as the server's own edits are) and its command run.
  const runCodeAction = async (entry) => {
    if (typeof entry?.command === 'string') return executeCommand(entry);
    let action = entry;
    if (!action.edit && action.data !== undefined && caps.codeActionProvider?.resolveProvider) {
      action = (await quiet(client.request('codeAction/resolve', action))) ?? action;
    }
    if (action.edit) {
      const result = await env.applyEdit(action.edit);
      if (!result.applied) {
        env.log(`[SYSTEM] ${action.title}: not applied (${result.failureReason}).\n`);
        return undefined;
      }
    }
    if (action.command) return executeCommand(action.command);
    return undefined;
  };
  const codeActionCommand = `ketril.languageServer.${client.server}.codeAction`;
  const serverCommand = `ketril.languageServer.${client.server}.command`;
  disposables.push(monaco.editor.registerCommand(codeActionCommand, (_accessor, entry) => runCodeAction(entry)));
  disposables.push(monaco.editor.registerCommand(serverCommand, (_accessor, command) => executeCommand(command)));
  const serverCommands = new Set(caps.executeCommandProvider?.commands ?? []);

  if (caps.completionProvider) {
    const kinds = monaco.languages.CompletionItemKind;
    register('registerCompletionItemProvider', {
      triggerCharacters: caps.completionProvider.triggerCharacters ?? [],
      async provideCompletionItems(model, position, context, token) {
        const params = at(model, position);
        if (!params) return { suggestions: [] };
        params.context = { triggerKind: (context?.triggerKind ?? 0) + 1, triggerCharacter: context?.triggerCharacter };
        const word = model.getWordUntilPosition(position);
        const wordRange = {
          startLineNumber: position.lineNumber,
          startColumn: word.startColumn,
          endLineNumber: position.lineNumber,
          endColumn: position.column,
        };
        const result = await ask('textDocument/completion', params, token, COMPLETION_TIMEOUT_MS);
        const list = toCompletionList(narrowCompletionAnswer(result, word.word), kinds, wordRange);
        for (const item of list.suggestions) {
          const command = item.lsp.command;
          if (!command) continue;
          item.command = serverCommands.has(command.command)
            ? { id: serverCommand, title: command.title, arguments: [command] }
            : { id: command.command, title: command.title, arguments: command.arguments };
        }
        return list;
      },
      resolveCompletionItem: caps.completionProvider.resolveProvider
        ? async (item, token) => {
            if (!item.lsp) return item;
            return resolvedCompletionItem(item, await ask('completionItem/resolve', item.lsp, token, COMPLETION_TIMEOUT_MS));
          }
        : undefined,
    });
  }

  if (caps.signatureHelpProvider) {
    register('registerSignatureHelpProvider', {
      signatureHelpTriggerCharacters: caps.signatureHelpProvider.triggerCharacters ?? ['(', ','],
      signatureHelpRetriggerCharacters: caps.signatureHelpProvider.retriggerCharacters ?? [],
      async provideSignatureHelp(model, position, token, context) {
        const params = at(model, position);
        if (!params) return null;
        params.context = {
          triggerKind: context?.triggerKind ?? 1,
          triggerCharacter: context?.triggerCharacter,
          isRetrigger: context?.isRetrigger ?? false,
        };
        const value = toSignatureHelp(await ask('textDocument/signatureHelp', params, token));
        return value ? { value, dispose() {} } : null;
      },
    });
  }

  if (caps.hoverProvider) {
    register('registerHoverProvider', {
      async provideHover(model, position, token) {
        const params = at(model, position);
        return params ? toHover(await ask('textDocument/hover', params, token)) : null;
      },
    });
  }

  if (caps.definitionProvider) {
    register('registerDefinitionProvider', {
      async provideDefinition(model, position, token) {
        const params = at(model, position);
        return params ? toLocations(await ask('textDocument/definition', params, token)).map(toEditorLocation) : null;
      },
    });
  }

  if (caps.referencesProvider) {
    register('registerReferenceProvider', {
      async provideReferences(model, position, context, token) {
        const params = at(model, position);
        if (!params) return null;
        params.context = { includeDeclaration: context?.includeDeclaration ?? true };
        return toLocations(await ask('textDocument/references', params, token)).map(toEditorLocation);
      },
    });
  }

  if (caps.renameProvider) {
    const prepare = typeof caps.renameProvider === 'object' && caps.renameProvider.prepareProvider;
    const wordAt = (model, position) => {
      const word = model.getWordAtPosition(position);
      return word
        ? {
            range: { startLineNumber: position.lineNumber, startColumn: word.startColumn, endLineNumber: position.lineNumber, endColumn: word.endColumn },
            text: word.word,
          }
        : { rejectReason: 'Nothing to rename here.' };
    };
    register('registerRenameProvider', {
      async resolveRenameLocation(model, position, token) {
        if (!prepare) return wordAt(model, position);
        const params = at(model, position);
        if (!params) return { rejectReason: 'Nothing to rename here.' };
        const result = await ask('textDocument/prepareRename', params, token);
        if (!result) return { rejectReason: 'This element cannot be renamed.' };
        if (result.defaultBehavior) return wordAt(model, position);
        const range = fromRange(result.range ?? result);
        return { range, text: result.placeholder ?? model.getValueInRange(range) };
      },
      // The edit is applied here, by the same rules as the server's own edits (files not
      // open are written through the atomic save), so the editor gets none to apply.
      async provideRenameEdits(model, position, newName, token) {
        const params = at(model, position);
        if (!params) return { edits: [], rejectReason: 'Nothing to rename here.' };
        params.newName = newName;
        const edit = await ask('textDocument/rename', params, token);
        if (!edit) return { edits: [], rejectReason: 'No result.' };
        const result = await env.applyEdit(edit);
        if (!result.applied) return { edits: [], rejectReason: result.failureReason };
        env.renamed(newName, result);
        return { edits: [] };
      },
    });
  }

  if (caps.codeActionProvider) {
    const kinds = typeof caps.codeActionProvider === 'object' ? caps.codeActionProvider.codeActionKinds : undefined;
    register(
      'registerCodeActionProvider',
      {
        async provideCodeActions(model, range, context, token) {
          const uri = uriOf(model);
          if (!uri) return { actions: [], dispose() {} };
          const path = env.pathOf(model);
          const result = await ask(
            'textDocument/codeAction',
            {
              textDocument: { uri },
              range: toRange(range),
              context: {
                diagnostics: env.diagnosticsAt(path, range),
                only: context?.only ? [context.only] : undefined,
                triggerKind: context?.trigger ?? 1,
              },
            },
            token,
          );
          const actions = (Array.isArray(result) ? result : []).map((entry) => ({
            title: entry.title,
            kind: typeof entry.command === 'string' ? undefined : entry.kind,
            isPreferred: entry.isPreferred,
            disabled: entry.disabled?.reason,
            command: { id: codeActionCommand, title: entry.title, arguments: [entry] },
          }));
          return { actions, dispose() {} };
        },
      },
      kinds ? { providedCodeActionKinds: kinds } : undefined,
    );
  }

  if (caps.documentFormattingProvider) {
    register('registerDocumentFormattingEditProvider', {
      async provideDocumentFormattingEdits(model, options, token) {
        const uri = uriOf(model);
        if (!uri) return [];
        const edits = await ask(
          'textDocument/formatting',
          { textDocument: { uri }, options: { tabSize: options.tabSize, insertSpaces: options.insertSpaces } },
          token,
        );
        return Array.isArray(edits) ? edits.map(toTextEdit) : [];
      },
    });
  }

  if (caps.inlayHintProvider) {
    register('registerInlayHintsProvider', {
      async provideInlayHints(model, range, token) {
        const uri = uriOf(model);
        if (!uri) return { hints: [], dispose() {} };
        const hints = await ask('textDocument/inlayHint', { textDocument: { uri }, range: toRange(range) }, token);
        return { hints: (Array.isArray(hints) ? hints : []).map(toInlayHint), dispose() {} };
      },
    });
  }

  if (caps.documentSymbolProvider) {
    register('registerDocumentSymbolProvider', {
      async provideDocumentSymbols(model, token) {
        const uri = uriOf(model);
        return uri ? toDocumentSymbols(await ask('textDocument/documentSymbol', { textDocument: { uri } }, token)) : [];
      },
    });
  }

  return disposables;
}
