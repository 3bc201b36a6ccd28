// Conversions between the protocol's shapes and the editor's. Both count columns in
// UTF-16 code units (the protocol's default encoding, which the client declares as
// its only one), so a position converts by moving from 0-based to 1-based, with no
// look at the text: an emoji counts two units on both sides, a CJK character one.

// file: addresses and paths. A path with a drive letter (C:\x) becomes file:///C:/x
// and back; every other character that an address cannot hold is percent-encoded.
export function pathToUri(path) {
  const slashed = String(path).replaceAll('\\', '/');
  const rooted = slashed.startsWith('/') ? slashed : `/${slashed}`;
  return `file://${rooted
    .split('/')
    .map((segment, index) => (index === 1 && /^[A-Za-z]:$/.test(segment) ? segment : encodeURIComponent(segment)))
    .join('/')}`;
}

// The path of a file: address, or null for any other address (http:, untitled:, ...).
export function uriToPath(uri) {
  const match = /^file:\/\/([^/]*)(\/.*)?$/i.exec(String(uri ?? ''));
  if (!match) return null;
  let path;
  try {
    path = decodeURIComponent(match[2] ?? '/');
  } catch {
    return null;
  }
  if (match[1] && match[1] !== 'localhost') path = `//${match[1]}${path}`;
  if (/^\/[A-Za-z]:\//.test(path)) return path.slice(1).replaceAll('/', '\\');
  return path;
}

// Positions and ranges: the protocol's are 0-based, the editor's 1-based.
export const toPosition = (position) => ({ line: position.lineNumber - 1, character: position.column - 1 });

export const toRange = (range) => ({
  start: { line: range.startLineNumber - 1, character: range.startColumn - 1 },
  end: { line: range.endLineNumber - 1, character: range.endColumn - 1 },
});

export const fromRange = (range) => ({
  startLineNumber: range.start.line + 1,
  startColumn: range.start.character + 1,
  endLineNumber: range.end.line + 1,
  endColumn: range.end.character + 1,
});

// The offsets of the lines' starts in `text` (a line ends at \n; \r\n counts its \r in
// the line before).
export function lineStarts(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

// The offset in `text` of a protocol position; a position past a line's end or the
// text's end is clamped to it, as the protocol asks.
export function offsetAt(text, starts, { line, character }) {
  if (line < 0) return 0;
  if (line >= starts.length) return text.length;
  const start = starts[line];
  let end = line + 1 < starts.length ? starts[line + 1] - 1 : text.length;
  if (end > start && text[end - 1] === '\r') end -= 1;
  return Math.min(start + Math.max(0, character), end);
}

// The text after the protocol's text edits, all relative to the text before any of
// them. Edits at the same place keep their order.
export function applyTextEdits(text, edits) {
  if (!Array.isArray(edits) || edits.length === 0) return text;
  const starts = lineStarts(text);
  const placed = edits.map((edit, index) => ({
    from: offsetAt(text, starts, edit.range.start),
    to: offsetAt(text, starts, edit.range.end),
    text: edit.newText ?? '',
    index,
  }));
  placed.sort((a, b) => a.from - b.from || a.index - b.index);
  let result = '';
  let at = 0;
  for (const edit of placed) {
    if (edit.from < at) throw new Error('The edits overlap.');
    result += text.slice(at, edit.from) + edit.text;
    at = Math.max(at, edit.to);
  }
  return result + text.slice(at);
}

// The editor's content change (IModelContentChange) as the protocol's incremental change.
export const toContentChange = (change) => ({
  range: toRange(change.range),
  rangeLength: change.rangeLength,
  text: change.text,
});

// Severity: the protocol's 1 error, 2 warning, 3 information, 4 hint; the editor's
// markers 8, 4, 2, 1.
const MARKER_SEVERITY = { 1: 8, 2: 4, 3: 2, 4: 1 };

export function toMarker(diagnostic, toResource) {
  const code = diagnostic.code;
  return {
    ...fromRange(diagnostic.range),
    severity: MARKER_SEVERITY[diagnostic.severity] ?? 8,
    message: String(diagnostic.message ?? ''),
    source: diagnostic.source,
    code:
      code == null
        ? undefined
        : typeof code === 'object'
          ? { value: String(code.value), target: toResource(code.target ?? diagnostic.codeDescription?.href) }
          : String(code),
    tags: Array.isArray(diagnostic.tags) ? diagnostic.tags.filter((tag) => tag === 1 || tag === 2) : undefined,
    relatedInformation: Array.isArray(diagnostic.relatedInformation)
      ? diagnostic.relatedInformation.map((info) => ({
          resource: toResource(info.location.uri),
          message: String(info.message ?? ''),
          ...fromRange(info.location.range),
        }))
      : undefined,
  };
}

// Markdown for the editor from any of the protocol's documentation shapes.
export function toMarkdown(content) {
  if (content == null) return undefined;
  if (typeof content === 'string') return { value: escapeMarkdown(content) };
  if (content.kind === 'markdown') return { value: String(content.value ?? '') };
  if (content.kind === 'plaintext') return { value: escapeMarkdown(String(content.value ?? '')) };
  if (typeof content.language === 'string') return { value: `\`\`\`${content.language}\n${content.value ?? ''}\n\`\`\`` };
  return undefined;
}

const escapeMarkdown = (text) => text.replace(/[\\`*_{}[\]()#+\-.!|<>]/g, '\\$&');

export function toHover(hover) {
  if (!hover || hover.contents == null) return null;
  const parts = (Array.isArray(hover.contents) ? hover.contents : [hover.contents])
    .map((part) => (typeof part === 'string' ? { value: part } : toMarkdown(part)))
    .filter((part) => part && part.value !== '');
  if (parts.length === 0) return null;
  return { contents: parts, range: hover.range ? fromRange(hover.range) : undefined };
}

// Completion kinds by the protocol's numbers (1 Text ... 25 TypeParameter), as the names
// of the editor's enumeration.
const COMPLETION_KINDS = [
  'Text', 'Text', 'Method', 'Function', 'Constructor', 'Field', 'Variable', 'Class', 'Interface', 'Module',
  'Property', 'Unit', 'Value', 'Enum', 'Keyword', 'Snippet', 'Color', 'File', 'Reference', 'Folder',
  'EnumMember', 'Constant', 'Struct', 'Event', 'Operator', 'TypeParameter',
];

const INSERT_AS_SNIPPET = 4; // the editor's CompletionItemInsertTextRule.InsertAsSnippet
const SNIPPET_FORMAT = 2; // the protocol's InsertTextFormat.Snippet

export const toTextEdit = (edit) => ({ range: fromRange(edit.range), text: edit.newText ?? '' });

// The range a completion item replaces: its own edit's, the list's default, or the
// word before the cursor.
function completionRange(edit, fallback) {
  if (!edit) return fallback;
  if (edit.insert && edit.replace) return { insert: fromRange(edit.insert), replace: fromRange(edit.replace) };
  if (edit.range) return fromRange(edit.range);
  return fallback;
}

// One completion item for the editor. Its documentation stays the server's until the
// item is shown (the editor asks `resolveCompletionItem` for the focused item only), so
// a list of thousands of items costs one small object each.
export function toCompletionItem(item, kinds, defaults) {
  const edit =
    item.textEdit ??
    (defaults.editRange
      ? { ...editOf(defaults.editRange), newText: item.textEditText ?? item.insertText ?? item.label }
      : null);
  const format = item.insertTextFormat ?? defaults.insertTextFormat;
  const label = item.labelDetails
    ? { label: item.label, detail: item.labelDetails.detail, description: item.labelDetails.description }
    : item.label;
  const converted = {
    label,
    kind: kinds[COMPLETION_KINDS[item.kind] ?? 'Property'],
    detail: item.detail,
    insertText: edit?.newText ?? item.insertText ?? item.label,
    insertTextRules: format === SNIPPET_FORMAT ? INSERT_AS_SNIPPET : 0,
    range: completionRange(edit, defaults.range),
    sortText: item.sortText,
    filterText: item.filterText,
    preselect: item.preselect,
    commitCharacters: item.commitCharacters ?? defaults.commitCharacters,
    tags: item.deprecated || item.tags?.includes(1) ? [1] : undefined,
    lsp: item,
  };
  if (item.documentation != null) converted.documentation = toMarkdown(item.documentation);
  if (Array.isArray(item.additionalTextEdits)) converted.additionalTextEdits = item.additionalTextEdits.map(toTextEdit);
  return converted;
}

const editOf = (range) => (range.insert ? { insert: range.insert, replace: range.replace } : { range });

// The editor's completion list from the server's answer (a list or a bare array).
export function toCompletionList(result, kinds, wordRange) {
  const items = Array.isArray(result) ? result : Array.isArray(result?.items) ? result.items : [];
  const defaults = { ...(Array.isArray(result) ? {} : result?.itemDefaults ?? {}), range: wordRange };
  const suggestions = new Array(items.length);
  for (let index = 0; index < items.length; index++) suggestions[index] = toCompletionItem(items[index], kinds, defaults);
  return { suggestions, incomplete: !Array.isArray(result) && result?.isIncomplete === true };
}

// The most completion items handed to the editor for one answer. The editor scores,
// sorts and lays out every item it is given in one stretch; a list of thousands (the
// Dart server's, with suggestions from libraries not yet imported) would hold the page
// for longer than a frame.
export const MOST_COMPLETION_ITEMS = 300;

// `result` with at most `most` items: those whose filter text (or label) holds the
// characters of `typed` in order, whatever their case (the editor would drop the others
// anyway), the ones that start with `typed` first, then by the server's sort text. A list
// cut short is marked incomplete, so that the editor asks the server again as the word
// grows, and the items that were left out come back as they match better.
export function narrowCompletionAnswer(result, typed, most = MOST_COMPLETION_ITEMS) {
  const items = Array.isArray(result) ? result : Array.isArray(result?.items) ? result.items : [];
  if (items.length <= most) return result;
  const lower = String(typed ?? '').toLowerCase();
  const chosen = [];
  for (const item of items) {
    const text = item.filterText ?? (typeof item.label === 'string' ? item.label : '');
    const textLower = text.toLowerCase();
    let at = 0;
    for (let index = 0; index < lower.length && at >= 0; index++) {
      at = textLower.indexOf(lower[index], at);
      if (at >= 0) at += 1;
    }
    if (at < 0) continue;
    chosen.push({ item, starts: textLower.startsWith(lower) ? 0 : 1, key: item.sortText ?? text });
  }
  chosen.sort((a, b) => a.starts - b.starts || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const kept = chosen.slice(0, most).map((entry) => entry.item);
  return Array.isArray(result) ? { isIncomplete: true, items: kept } : { ...result, isIncomplete: true, items: kept };
}

// Takes what `completionItem/resolve` answered into the editor's item.
export function resolvedCompletionItem(converted, resolved) {
  if (!resolved) return converted;
  if (resolved.detail != null) converted.detail = resolved.detail;
  if (resolved.documentation != null) converted.documentation = toMarkdown(resolved.documentation);
  if (Array.isArray(resolved.additionalTextEdits)) converted.additionalTextEdits = resolved.additionalTextEdits.map(toTextEdit);
  converted.lsp = resolved;
  return converted;
}

export function toSignatureHelp(help) {
  if (!help || !Array.isArray(help.signatures) || help.signatures.length === 0) return null;
  return {
    signatures: help.signatures.map((signature) => ({
      label: signature.label,
      documentation: toMarkdown(signature.documentation),
      parameters: (signature.parameters ?? []).map((parameter) => ({
        label: parameter.label,
        documentation: toMarkdown(parameter.documentation),
      })),
      activeParameter: signature.activeParameter,
    })),
    activeSignature: help.activeSignature ?? 0,
    activeParameter: help.activeParameter ?? 0,
  };
}

// The editor's symbol kinds follow the protocol's order, from 0 instead of 1.
export const toSymbolKind = (kind) => Math.max(0, (kind ?? 13) - 1);

// Document symbols: the hierarchical shape keeps its children; the flat shape (with a
// location each) becomes a flat list.
export function toDocumentSymbols(symbols) {
  if (!Array.isArray(symbols)) return [];
  const convert = (symbol) => {
    const range = symbol.range ?? symbol.location?.range;
    return {
      name: symbol.name,
      detail: symbol.detail ?? '',
      kind: toSymbolKind(symbol.kind),
      tags: symbol.tags ?? [],
      containerName: symbol.containerName,
      range: fromRange(range),
      selectionRange: fromRange(symbol.selectionRange ?? range),
      children: Array.isArray(symbol.children) ? symbol.children.map(convert) : undefined,
    };
  };
  return symbols.filter((symbol) => symbol && (symbol.range || symbol.location)).map(convert);
}

// Locations from a definition or references answer: Location, Location[] or LocationLink[].
export function toLocations(result) {
  if (!result) return [];
  const list = Array.isArray(result) ? result : [result];
  return list
    .map((entry) =>
      entry.targetUri
        ? { uri: entry.targetUri, range: entry.targetSelectionRange ?? entry.targetRange }
        : entry.uri && entry.range
          ? { uri: entry.uri, range: entry.range }
          : null,
    )
    .filter(Boolean);
}

// An inlay hint (a type or a parameter name shown in the text): the label may be text or
// parts of text; the editor's kinds are the protocol's (1 type, 2 parameter).
export function toInlayHint(hint) {
  const label = Array.isArray(hint.label) ? hint.label.map((part) => ({ label: String(part.value ?? '') })) : String(hint.label ?? '');
  return {
    label,
    position: { lineNumber: hint.position.line + 1, column: hint.position.character + 1 },
    kind: hint.kind,
    tooltip: typeof hint.tooltip === 'string' ? hint.tooltip : toMarkdown(hint.tooltip),
    paddingLeft: hint.paddingLeft,
    paddingRight: hint.paddingRight,
  };
}
