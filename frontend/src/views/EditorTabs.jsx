// The editor area: the tab strip (one tab per open file, reordered by drag and drop)
// and the one code editor that shows the active tab's text. Files dragged from the
// explorer and dropped anywhere in the area outside the tabs open in a tab.
import { Suspense, lazy, useEffect, useRef, useState } from 'react';
import { App } from '../bridge.js';

// The code editor is most of the page's code. It loads in its own chunk after the first
// render, so the window shows its workbench without waiting for it; the editor area says
// "Loading..." for that moment.
const Editor = lazy(() => import('../monaco.js').then(() => import('@monaco-editor/react')));

// The drag data type that a file row of the explorer carries.
export const FILE_DRAG_TYPE = 'fileData';

// Paths whose read is under way, per page (keyed by the page's stable tab setter), so
// a file clicked twice before its first read completes is read once.
const pendingReads = new WeakMap();

// Opens a file in a tab: an open tab of that path only becomes active; otherwise the
// file is read and its tab added at the end of the strip. A failed read opens nothing.
export function openFileInTab(page, path, name) {
  const { openTabs, setOpenTabs, setActiveTabPath } = page;
  if (openTabs.some((tab) => tab.path === path)) {
    setActiveTabPath(path);
    return;
  }
  let pending = pendingReads.get(setOpenTabs);
  if (!pending) {
    pending = new Set();
    pendingReads.set(setOpenTabs, pending);
  }
  if (pending.has(path)) return;
  pending.add(path);
  App.ReadFile(path).then(
    (content) => {
      pending.delete(path);
      const text = typeof content === 'string' ? content : '';
      // A tab of the same path that appeared meanwhile keeps its text.
      setOpenTabs((tabs) => (tabs.some((tab) => tab.path === path) ? tabs : [...tabs, { path, name, content: text }]));
      setActiveTabPath(path);
    },
    () => pending.delete(path),
  );
}

// Takes the tab at `from` out of the list and puts it back at position `to` of the
// shortened list.
export function moveTab(tabs, from, to) {
  if (from === to || from < 0 || from >= tabs.length || to < 0 || to >= tabs.length) return tabs;
  const next = tabs.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

const EDITOR_OPTIONS = {
  fontSize: 14,
  automaticLayout: true,
  minimap: { enabled: false },
  // Drops are the editor area's: a file row dropped on the text opens the file
  // instead of being pasted into it.
  dropIntoEditor: { enabled: false },
};

// One editor instance for every tab. Each tab gets a model of its own, so an undo
// never reaches another tab's text; a switch shows the model fresh, without the
// cursor or scroll position it had before. With no active tab an empty model is
// shown, and what is typed there is kept nowhere.
function CodeEditor({ openTabs, activeTabPath, setOpenTabs }) {
  const [instance, setInstance] = useState(null);
  const models = useRef(new Map()); // tab path -> model
  const synced = useRef(new Map()); // tab path -> text last exchanged with the model
  const emptyModel = useRef(null);
  const applying = useRef(false);

  const activeTab = openTabs.find((tab) => tab.path === activeTabPath);

  const applyText = (model, text) => {
    applying.current = true;
    try {
      model.setValue(text);
    } finally {
      applying.current = false;
    }
  };

  useEffect(() => {
    if (!instance) return;
    const { editor, monaco } = instance;

    const open = new Set(openTabs.map((tab) => tab.path));
    for (const [path, model] of models.current) {
      if (open.has(path)) continue;
      models.current.delete(path);
      synced.current.delete(path);
      if (editor.getModel() === model) editor.setModel(emptyModel.current);
      model.dispose();
    }

    let model;
    if (activeTab) {
      model = models.current.get(activeTab.path);
      if (!model) {
        // Every file is shown with the Dart grammar, whatever its name.
        model = monaco.editor.createModel(activeTab.content, 'dart');
        models.current.set(activeTab.path, model);
      } else if (synced.current.get(activeTab.path) !== activeTab.content) {
        applyText(model, activeTab.content);
      }
      synced.current.set(activeTab.path, activeTab.content);
    } else {
      model = emptyModel.current;
      if (model.getValueLength() > 0) applyText(model, '');
    }
    if (editor.getModel() !== model) editor.setModel(model);
  }, [instance, openTabs, activeTab]);

  useEffect(() => {
    if (!instance) return undefined;
    const { editor } = instance;
    const subscription = editor.onDidChangeModelContent(() => {
      if (applying.current) return;
      const model = editor.getModel();
      let path = null;
      for (const [candidate, tabModel] of models.current) {
        if (tabModel === model) path = candidate;
      }
      if (path === null) return;
      const text = model.getValue();
      synced.current.set(path, text);
      setOpenTabs((tabs) => tabs.map((tab) => (tab.path === path ? { ...tab, content: text } : tab)));
    });
    return () => subscription.dispose();
  }, [instance, setOpenTabs]);

  useEffect(
    () => () => {
      for (const model of models.current.values()) model.dispose();
      models.current.clear();
    },
    [],
  );

  const onMount = (editor, monaco) => {
    emptyModel.current = editor.getModel();
    setInstance({ editor, monaco });
  };

  return (
    <div className="code-editor">
      <Suspense fallback={<div className="editor-loading">Loading...</div>}>
        <Editor
          theme="vs-dark"
          language="dart"
          defaultValue=""
          options={EDITOR_OPTIONS}
          loading="Loading..."
          onMount={onMount}
        />
      </Suspense>
    </div>
  );
}

function Tab({ tab, index, active, page }) {
  const { openTabs, setOpenTabs, activeTabPath, setActiveTabPath, dragTabIndex, setDragTabIndex } = page;

  const close = (event) => {
    event.stopPropagation();
    const remaining = openTabs.filter((candidate) => candidate.path !== tab.path);
    setOpenTabs(remaining);
    if (activeTabPath === tab.path) setActiveTabPath(remaining.length > 0 ? remaining[0].path : '');
  };

  const onDrop = (event) => {
    // Handled here: a drop on a tab never opens a file in the editor area.
    event.preventDefault();
    event.stopPropagation();
    if (dragTabIndex === null || dragTabIndex === undefined) return;
    setOpenTabs((tabs) => moveTab(tabs, dragTabIndex, index));
    setDragTabIndex(null);
  };

  return (
    <div
      className={active ? 'tab active' : 'tab'}
      title={tab.path}
      draggable
      onClick={() => setActiveTabPath(tab.path)}
      onDragStart={(event) => {
        if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
        setDragTabIndex(index);
      }}
      onDragEnd={() => setDragTabIndex(null)}
      onDragOver={(event) => event.preventDefault()}
      onDrop={onDrop}
    >
      <span className="tab-name">{tab.name}</span>
      <span className="tab-close" onClick={close}>
        ×
      </span>
    </div>
  );
}

export function EditorArea(page) {
  const { openTabs, activeTabPath, setOpenTabs, tabStripRef } = page;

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
    openFileInTab(page, node.path, typeof node.name === 'string' ? node.name : '');
  };

  // The strip has no vertical scrolling: a wheel turn moves it sideways.
  const onWheel = (event) => {
    const strip = event.currentTarget;
    strip.scrollLeft += event.deltaY;
  };

  return (
    <div className="editor-drop-zone" onDragOver={(event) => event.preventDefault()} onDrop={onDrop}>
      <div className="tab-container" ref={tabStripRef} onWheel={onWheel}>
        {openTabs.map((tab, index) => (
          <Tab key={tab.path} tab={tab} index={index} active={tab.path === activeTabPath} page={page} />
        ))}
      </div>
      <CodeEditor openTabs={openTabs} activeTabPath={activeTabPath} setOpenTabs={setOpenTabs} />
    </div>
  );
}
