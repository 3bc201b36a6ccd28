// A stand-in for the code editor component, which cannot run under jsdom. It keeps
// the parts of the editor's model API the page uses (models, setModel, content
// change events) and shows the current model's text. `typeInEditor` is a user's
// edit; like the real editor, any setValue on the shown model fires the change event.
import { useEffect, useReducer, useRef } from 'react';

let modelCount = 0;

// The end of `text` as an editor position.
function endOf(text) {
  const lines = text.split('\n');
  return { lineNumber: lines.length, column: lines[lines.length - 1].length + 1 };
}

// The offset of an editor position in `text` (columns count UTF-16 units, as the editor's do).
function offsetOf(text, { lineNumber, column }) {
  const lines = text.split('\n');
  let offset = 0;
  for (let line = 1; line < lineNumber; line++) offset += lines[line - 1].length + 1;
  return offset + column - 1;
}

class FakeModel {
  constructor(text, language, owner) {
    this.text = text;
    this.language = language;
    this.owner = owner;
    this.disposed = false;
    this.version = 1;
    this.contentListeners = new Set();
    this.uri = { scheme: 'inmemory', path: `/model/${++modelCount}`, toString: () => `inmemory://model/${modelCount}` };
    this.decorations = [];
    this.undoStops = 0;
  }
  getAlternativeVersionId() {
    return this.version;
  }
  getVersionId() {
    return this.version;
  }
  // Edits as the editor applies them: each { range, text } relative to the text before
  // all of them; listeners hear the changes as the editor reports them.
  pushEditOperations(_selections, operations) {
    const changes = operations
      .map((operation) => {
        const from = offsetOf(this.text, { lineNumber: operation.range.startLineNumber, column: operation.range.startColumn });
        const to = offsetOf(this.text, { lineNumber: operation.range.endLineNumber, column: operation.range.endColumn });
        return { range: operation.range, rangeOffset: from, rangeLength: to - from, text: operation.text ?? '' };
      })
      .sort((a, b) => b.rangeOffset - a.rangeOffset);
    for (const change of changes) {
      this.text = this.text.slice(0, change.rangeOffset) + change.text + this.text.slice(change.rangeOffset + change.rangeLength);
    }
    this.version += 1;
    for (const listener of [...this.contentListeners]) listener({ changes });
    this.owner.modelChanged(this);
    return null;
  }
  // The word at a position, as the editor finds it (letters, digits and underscores).
  getWordAtPosition({ lineNumber, column }) {
    const line = this.text.split('\n')[lineNumber - 1] ?? '';
    for (const match of line.matchAll(/\w+/g)) {
      const start = match.index + 1;
      if (column >= start && column <= start + match[0].length) return { word: match[0], startColumn: start, endColumn: start + match[0].length };
    }
    return null;
  }
  getValueInRange(range) {
    const from = offsetOf(this.text, { lineNumber: range.startLineNumber, column: range.startColumn });
    return this.text.slice(from, offsetOf(this.text, { lineNumber: range.endLineNumber, column: range.endColumn }));
  }
  getWordUntilPosition(position) {
    const word = this.getWordAtPosition(position);
    if (!word) return { word: '', startColumn: position.column, endColumn: position.column };
    return { word: word.word.slice(0, position.column - word.startColumn), startColumn: word.startColumn, endColumn: position.column };
  }
  pushStackElement() {
    this.undoStops += 1;
  }
  deltaDecorations(_old, decorations) {
    this.decorations = decorations;
    return decorations.map((_, index) => `decoration-${index}`);
  }
  // The range of a decoration. The stand-in does not move decorations with edits; a test
  // moves one itself, as the editor would, by changing its range.
  getDecorationRange(id) {
    return this.decorations[Number(String(id).replace('decoration-', ''))]?.range ?? null;
  }
  onDidChangeContent(listener) {
    this.contentListeners.add(listener);
    return { dispose: () => this.contentListeners.delete(listener) };
  }
  getValue() {
    return this.text;
  }
  getValueLength() {
    return this.text.length;
  }
  getLineCount() {
    return this.text.split('\n').length;
  }
  getLineMaxColumn(line) {
    return (this.text.split('\n')[line - 1] ?? '').length + 1;
  }
  // Like the real model: a position past the text moves to its nearest valid place.
  validatePosition({ lineNumber, column }) {
    const line = Math.min(Math.max(1, lineNumber), this.getLineCount());
    return { lineNumber: line, column: Math.min(Math.max(1, column), this.getLineMaxColumn(line)) };
  }
  setValue(text) {
    const { lineNumber, column } = endOf(this.text);
    const change = {
      range: { startLineNumber: 1, startColumn: 1, endLineNumber: lineNumber, endColumn: column },
      rangeOffset: 0,
      rangeLength: this.text.length,
      text,
    };
    this.text = text;
    // As in the real editor, replacing the whole text puts the cursor at the start.
    if (this.owner.model === this) this.owner.position = { lineNumber: 1, column: 1 };
    this.version += 1;
    for (const listener of [...this.contentListeners]) listener({ changes: [change] });
    this.owner.modelChanged(this);
  }
  dispose() {
    this.disposed = true;
  }
}

// The editor options the page reads and sets, as the real editor keeps them: the screen
// reader mode is set as 'auto' | 'on' | 'off' and read back as a number.
const EditorOption = { accessibilityPageSize: 3, accessibilitySupport: 2 };
const AccessibilitySupport = { Unknown: 0, Disabled: 1, Enabled: 2 };
const READER_MODES = { auto: AccessibilitySupport.Unknown, off: AccessibilitySupport.Disabled, on: AccessibilitySupport.Enabled };

function createFakeEditor(props, redraw) {
  const listeners = new Set();
  const configurationListeners = new Set();
  const editor = {
    options: { [EditorOption.accessibilityPageSize]: 10, [EditorOption.accessibilitySupport]: AccessibilitySupport.Unknown },
    getOption: (id) => editor.options[id],
    updateOptions(changes) {
      const changed = new Set();
      for (const [name, value] of Object.entries(changes)) {
        const id = EditorOption[name];
        if (id === undefined) continue;
        const stored = id === EditorOption.accessibilitySupport ? READER_MODES[value] : value;
        if (editor.options[id] !== stored) changed.add(id);
        editor.options[id] = stored;
      }
      if (changed.size > 0) for (const listener of [...configurationListeners]) listener({ hasChanged: (id) => changed.has(id) });
    },
    onDidChangeConfiguration(listener) {
      configurationListeners.add(listener);
      return { dispose: () => configurationListeners.delete(listener) };
    },
    props,
    models: [],
    model: null,
    position: { lineNumber: 1, column: 1 },
    scrollTop: 0,
    revealed: null,
    getModel: () => editor.model,
    setModel(model) {
      editor.model = model;
      editor.position = { lineNumber: 1, column: 1 };
      redraw();
    },
    getPosition: () => editor.position,
    setPosition(position) {
      editor.position = { ...position };
    },
    getScrollTop: () => editor.scrollTop,
    setScrollTop(top) {
      editor.scrollTop = top;
    },
    revealLineInCenter(line) {
      editor.revealed = line;
    },
    focus() {},
    mouseListeners: { down: new Set(), contextMenu: new Set() },
    onMouseDown(listener) {
      editor.mouseListeners.down.add(listener);
      return { dispose: () => editor.mouseListeners.down.delete(listener) };
    },
    onContextMenu(listener) {
      editor.mouseListeners.contextMenu.add(listener);
      return { dispose: () => editor.mouseListeners.contextMenu.delete(listener) };
    },
    onDidChangeModelContent(listener) {
      listeners.add(listener);
      return { dispose: () => listeners.delete(listener) };
    },
    modelChanged(model) {
      if (model !== editor.model) return;
      for (const listener of [...listeners]) listener();
      redraw();
    },
  };
  const monaco = {
    // The language features registered, as [method, language, provider].
    languages: new Proxy(
      { registered: [], CompletionItemKind: { Text: 18, Method: 0, Function: 1, Class: 5, Property: 9 } },
      {
        get(target, name) {
          if (name in target) return target[name];
          return (language, provider) => {
            const entry = [name, language, provider];
            target.registered.push(entry);
            return { dispose: () => target.registered.splice(target.registered.indexOf(entry), 1) };
          };
        },
      },
    ),
    Uri: { parse: (text) => ({ toString: () => text }) },
    editor: {
      markers: new Map(), // model -> markers
      commands: new Map(),
      opener: null,
      setModelMarkers(model, _owner, markers) {
        monaco.editor.markers.set(model, markers);
      },
      registerCommand(id, handler) {
        monaco.editor.commands.set(id, handler);
        return { dispose: () => monaco.editor.commands.delete(id) };
      },
      registerEditorOpener(opener) {
        monaco.editor.opener = opener;
        return { dispose: () => {} };
      },
      getModel: (uri) => editor.models.find((model) => model.uri === uri) ?? null,
      EditorOption,
      AccessibilitySupport,
      MouseTargetType: { GUTTER_GLYPH_MARGIN: 2, CONTENT_TEXT: 6 },
      EditorOptions: { accessibilityPageSize: { defaultValue: 10 } },
      setModelLanguage(model, language) {
        model.language = language;
        redraw();
      },
      createModel(text, language) {
        const model = new FakeModel(text, language, editor);
        editor.models.push(model);
        return model;
      },
    },
  };
  editor.model = monaco.editor.createModel(props.defaultValue ?? '', props.language);
  return { editor, monaco };
}

export const mounted = { current: null };
// The editor namespace of the mounted editor.
export const mountedMonaco = { current: null };

export default function Editor(props) {
  const [, redraw] = useReducer((count) => count + 1, 0);
  const instance = useRef(null);
  if (!instance.current) instance.current = createFakeEditor(props, redraw);
  const { editor, monaco } = instance.current;
  editor.props = props;

  useEffect(() => {
    mounted.current = editor;
    mountedMonaco.current = monaco;
    props.onMount?.(editor, monaco);
    return () => {
      if (mounted.current === editor) mounted.current = null;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A plain block, not a form field: other views' tests look for text areas of their own.
  return (
    <pre data-testid="code-editor" data-theme={props.theme} data-language={editor.model.language}>
      {editor.model.getValue()}
    </pre>
  );
}

// Types into the mounted editor as a user would: the whole text becomes `text`.
export function typeInEditor(text) {
  mounted.current.model.setValue(text);
}

export const loader = { config() {}, init: () => Promise.resolve(null) };

// A click (or a right-click) in the mounted editor's glyph margin at `line`.
export function clickGlyphMargin(line, { right = false } = {}) {
  const event = { target: { type: 2, position: { lineNumber: line, column: 1 } }, event: { rightButton: right } };
  for (const listener of [...mounted.current.mouseListeners.down]) listener(event);
  if (right) for (const listener of [...mounted.current.mouseListeners.contextMenu]) listener(event);
}
