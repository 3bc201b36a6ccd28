// A stand-in for the code editor component, which cannot run under jsdom. It keeps
// the parts of the editor's model API the page uses (models, setModel, content
// change events) and shows the current model's text. `typeInEditor` is a user's
// edit; like the real editor, any setValue on the shown model fires the change event.
import { useEffect, useReducer, useRef } from 'react';

class FakeModel {
  constructor(text, language, owner) {
    this.text = text;
    this.language = language;
    this.owner = owner;
    this.disposed = false;
    this.version = 1;
    this.contentListeners = new Set();
  }
  getAlternativeVersionId() {
    return this.version;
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
    this.text = text;
    // As in the real editor, replacing the whole text puts the cursor at the start.
    if (this.owner.model === this) this.owner.position = { lineNumber: 1, column: 1 };
    this.version += 1;
    for (const listener of [...this.contentListeners]) listener();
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
    editor: {
      EditorOption,
      AccessibilitySupport,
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

export default function Editor(props) {
  const [, redraw] = useReducer((count) => count + 1, 0);
  const instance = useRef(null);
  if (!instance.current) instance.current = createFakeEditor(props, redraw);
  const { editor, monaco } = instance.current;
  editor.props = props;

  useEffect(() => {
    mounted.current = editor;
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
