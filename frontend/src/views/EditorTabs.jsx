// The editor area: the tab strip (one tab per open file, reordered by drag and drop)
// and the one code editor that shows the active tab's text. Files dragged from the
// explorer and dropped anywhere in the area outside the tabs open in a tab.
import { Suspense, lazy, useEffect, useRef, useState } from 'react';
import { Modal } from './Modal.jsx';
import { isEditable } from '../state/useTabs.js';
import { afterNextFrame } from '../nextFrame.js';

// The code editor is most of the page's code. It loads in its own chunk once the page's
// first frame is drawn, so the window shows its workbench without waiting for it; the
// editor area says "Loading..." for that moment.
const Editor = lazy(() => import('../monaco.js').then(() => import('@monaco-editor/react')));
const LOADING = <div className="editor-loading">Loading...</div>;

// The drag data type that a file row of the explorer carries.
export const FILE_DRAG_TYPE = 'fileData';

export { moveTab } from '../state/useTabs.js';

const EDITOR_OPTIONS = {
  fontSize: 14,
  automaticLayout: true,
  minimap: { enabled: false },
  // The margin where breakpoints are set and the stopped line is marked.
  glyphMargin: true,
  // Suggestions and hovers may reach past the editor's edge (over the terminal near the
  // bottom): the panels around the editor clip what overflows them, so these widgets
  // are placed against the window instead.
  fixedOverflowWidgets: true,
  // Drops are the editor area's: a file row dropped on the text opens the file
  // instead of being pasted into it.
  dropIntoEditor: { enabled: false },
  // Said outright: the editor merges new options into its own, so a key left out would
  // keep the read-only state of the file shown before.
  readOnly: false,
};
// For a file that is shown but never saved (not UTF-8 text).
const READ_ONLY_OPTIONS = { ...EDITOR_OPTIONS, readOnly: true };

// The editor takes keys through a hidden text field that it fills with the lines around
// the cursor, so that a screen reader can read them (10 lines by default). Typing then
// scrolls that field, and a web view drawing without compositing (WebKit on a machine
// with no GPU) repaints the whole window for each key: about 20 ms of painting, where
// the changed line alone takes a fraction of it. Without a screen reader the field holds
// the cursor's line only, which is all an input method needs; when the user turns the
// editor's screen reader mode on (Ctrl+E or Alt+F1 in the editor), the field holds the
// reader's page again.
export function fitInputAreaToReader(editor, monaco) {
  const { EditorOption, AccessibilitySupport, EditorOptions } = monaco.editor;
  const fit = () => {
    const reader = editor.getOption(EditorOption.accessibilitySupport) === AccessibilitySupport.Enabled;
    const lines = reader ? EditorOptions.accessibilityPageSize.defaultValue : 1;
    if (editor.getOption(EditorOption.accessibilityPageSize) !== lines) editor.updateOptions({ accessibilityPageSize: lines });
  };
  fit();
  return editor.onDidChangeConfiguration((event) => {
    if (event.hasChanged(EditorOption.accessibilitySupport)) fit();
  });
}

// A size in bytes as people read it.
export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

// One editor instance for every tab. Each tab's text is its own model (documents.js),
// so an undo never reaches another tab's text and the page never copies the text on
// a key press; a switch shows the model without the cursor or scroll position it had
// before. With no active tab an empty model is shown, and what is typed there is kept
// nowhere.
function CodeEditor({ documents, openTabs, activeTabPath, reveal, readOnly, hidden }) {
  const [instance, setInstance] = useState(null);
  const [pagePainted, setPagePainted] = useState(false);
  useEffect(() => afterNextFrame(() => setPagePainted(true)), []);
  const emptyModel = useRef(null);
  const revealed = useRef(null);

  useEffect(() => {
    if (!instance) return;
    const { editor } = instance;
    let model = openTabs.some((tab) => tab.path === activeTabPath) ? documents.model(activeTabPath) : null;
    if (!model) {
      model = emptyModel.current;
      if (model.getValueLength() > 0) model.setValue('');
    }
    if (editor.getModel() !== model) editor.setModel(model);
    // A place asked for in this file (a search result) is shown once its model is.
    if (reveal && reveal !== revealed.current && reveal.path === activeTabPath && model === documents.model(reveal.path)) {
      revealed.current = reveal;
      const position = model.validatePosition({ lineNumber: reveal.line, column: reveal.column });
      editor.revealLineInCenter(position.lineNumber);
      editor.setPosition(position);
      editor.focus();
    }
  }, [instance, documents, openTabs, activeTabPath, reveal]);

  const onMount = (editor, monaco) => {
    fitInputAreaToReader(editor, monaco);
    documents.attach(monaco);
    documents.showIn(editor);
    emptyModel.current = editor.getModel();
    setInstance({ editor, monaco });
  };

  return (
    <div className="code-editor" hidden={hidden}>
      <Suspense fallback={LOADING}>
        {pagePainted ? (
          <Editor
            theme="vs-dark"
            language="dart"
            defaultValue=""
            options={readOnly ? READ_ONLY_OPTIONS : EDITOR_OPTIONS}
            loading="Loading..."
            onMount={onMount}
          />
        ) : (
          LOADING
        )}
      </Suspense>
    </div>
  );
}

// Whether the file of `path` has unsaved text. Only this tab redraws when it flips,
// and a key press that leaves it as it was redraws nothing.
function useUnsaved(documents, path) {
  const [dirty, setDirty] = useState(() => documents.isDirty(path));
  useEffect(() => {
    const update = () => setDirty(documents.isDirty(path));
    update();
    return documents.watch(path, update);
  }, [documents, path]);
  return dirty;
}

function Tab({ tab, index, active, tabs, dragTabIndex, setDragTabIndex }) {
  const dirty = useUnsaved(tabs.documents, tab.path);
  const close = (event) => {
    event.stopPropagation();
    tabs.requestClose(tab.path);
  };

  const onDrop = (event) => {
    // Handled here: a drop on a tab never opens a file in the editor area.
    event.preventDefault();
    event.stopPropagation();
    if (dragTabIndex === null) return;
    tabs.reorderTabs(dragTabIndex, index);
    setDragTabIndex(null);
  };

  return (
    <div
      className={['tab', active && 'active', dirty && 'dirty'].filter(Boolean).join(' ')}
      title={tab.path}
      draggable
      onClick={() => tabs.setActiveTabPath(tab.path)}
      onDragStart={(event) => {
        if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
        setDragTabIndex(index);
      }}
      onDragEnd={() => setDragTabIndex(null)}
      onDragOver={(event) => event.preventDefault()}
      onDrop={onDrop}
    >
      <span className="tab-name">{tab.name}</span>
      {dirty && <span className="tab-dirty" title="Unsaved changes" />}
      <span className="tab-close" onClick={close}>
        ×
      </span>
    </div>
  );
}

export function EditorArea({ tabs }) {
  const { openTabs, activeTabPath } = tabs;
  const activeTab = openTabs.find((tab) => tab.path === activeTabPath) ?? null;
  // Position of the tab being dragged; only the strip uses it.
  const [dragTabIndex, setDragTabIndex] = useState(null);

  const onDrop = (event) => {
    event.preventDefault();
    const raw = event.dataTransfer?.getData(FILE_DRAG_TYPE);
    if (!raw) return;
    let node;
    try {
      node = JSON.parse(raw);
    } catch {
      return;
    }
    if (!node || node.isDir !== false || typeof node.path !== 'string') return;
    tabs.openFileInTab(node.path, typeof node.name === 'string' ? node.name : '');
  };

  // The strip has no vertical scrolling: a wheel turn moves it sideways.
  const onWheel = (event) => {
    const strip = event.currentTarget;
    strip.scrollLeft += event.deltaY;
  };

  return (
    <div className="editor-drop-zone" onDragOver={(event) => event.preventDefault()} onDrop={onDrop}>
      <div className="tab-container" onWheel={onWheel}>
        {openTabs.map((tab, index) => (
          <Tab
            key={tab.path}
            tab={tab}
            index={index}
            active={tab.path === activeTabPath}
            tabs={tabs}
            dragTabIndex={dragTabIndex}
            setDragTabIndex={setDragTabIndex}
          />
        ))}
      </div>
      {tabs.changedOnDisk.has(activeTabPath) && (
        <div className="disk-notice" role="status">
          <span>This file changed on disk.</span>
          <button type="button" onClick={() => tabs.reloadFromDisk(activeTabPath)}>
            Reload
          </button>
          <button type="button" onClick={() => tabs.keepMine(activeTabPath)}>
            Keep mine
          </button>
        </div>
      )}
      {activeTab?.readOnly && activeTab.kind === 'text' && (
        <div className="disk-notice read-only-notice" role="status">
          <span>Outside the project (a package's or the SDK's source): shown read-only.</span>
        </div>
      )}
      {activeTab?.kind === 'notUtf8' && (
        <div className="disk-notice read-only-notice" role="status">
          <span>Not UTF-8 text: shown read-only (each byte as Latin-1), so saving can never change its bytes.</span>
        </div>
      )}
      {activeTab?.kind === 'binary' && (
        <div className="binary-notice" role="status">
          {`Binary file, not shown (${sizeText(activeTab.size ?? 0)}).`}
        </div>
      )}
      <CodeEditor
        documents={tabs.documents}
        openTabs={openTabs}
        activeTabPath={activeTabPath}
        reveal={tabs.reveal}
        readOnly={activeTab !== null && !isEditable(activeTab)}
        hidden={activeTab?.kind === 'binary'}
      />
      {tabs.closePrompt && <UnsavedTabDialog tabs={tabs} />}
      {tabs.windowClosePrompt && <UnsavedWindowDialog tabs={tabs} />}
    </div>
  );
}

// Asked before a tab with unsaved text closes.
function UnsavedTabDialog({ tabs }) {
  const tab = tabs.openTabs.find((candidate) => candidate.path === tabs.closePrompt);
  return (
    <UnsavedDialog
      text={`Save the changes to "${tab?.name ?? tabs.closePrompt}" before closing?`}
      answer={tabs.answerClose}
    />
  );
}

// Asked before the window closes while tabs hold unsaved text.
function UnsavedWindowDialog({ tabs }) {
  const names = tabs.openTabs.filter((tab) => tabs.documents.isDirty(tab.path)).map((tab) => `"${tab.name}"`);
  const files = names.length === 1 ? names[0] : `${names.length} files (${names.join(', ')})`;
  return <UnsavedDialog text={`Save the changes to ${files} before closing the window?`} answer={tabs.answerWindowClose} />;
}

// Save / Discard / Cancel about unsaved text. Enter saves, Escape cancels.
function UnsavedDialog({ text, answer }) {
  return (
    <Modal cardClassName="modal-dark dialog-box unsaved-dialog" onEnter={() => answer('save')} onEscape={() => answer('cancel')}>
      <h3>UNSAVED CHANGES</h3>
      <p className="dialog-text">{text}</p>
      <div className="modal-buttons dialog-buttons">
        <button className="btn-ok" onClick={() => answer('save')}>
          Save
        </button>
        <button className="btn-cancel" onClick={() => answer('discard')}>
          Discard
        </button>
        <button className="btn-cancel" onClick={() => answer('cancel')}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
