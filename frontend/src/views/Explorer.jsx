// The explorer: the upper part of the sidebar with the project tree, its context
// menu and the rename/delete dialog. The file system work is the back end's; after
// every change the explorer asks it for the tree and the project summary again.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { App } from '../bridge.js';
import { CLOSED_ITEM_MODAL } from '../state/useOverlays.js';
import { findNode } from '../state/tree.js';
import { FILE_DRAG_TYPE } from './EditorTabs.jsx';
import { Modal } from './Modal.jsx';

// The menu's assumed size, used to keep it inside the window.
const MENU_WIDTH = 160;
const FOLDER_MENU_HEIGHT = 160;
const FILE_MENU_HEIGHT = 100;

// Icon and colour class by exact lower-case name, tried before the extension.
const ICONS_BY_NAME = {
  'pubspec.yaml': ['fa-feather', 'icon-flutter'],
  'pubspec.yml': ['fa-feather', 'icon-flutter'],
  'analysis_options.yaml': ['fa-list-check', 'icon-config'],
  'firebase.json': ['fa-fire', 'icon-fire'],
  'androidmanifest.xml': ['fa-robot', 'icon-android'],
};

const ICONS_BY_EXTENSION = [
  [['dart'], 'fa-d', 'icon-dart'],
  [['yaml', 'yml'], 'fa-sliders', 'icon-config'],
  [['json'], 'fa-code', 'icon-json'],
  [['md', 'markdown'], 'fa-book-open', 'icon-doc'],
  [['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg'], 'fa-image', 'icon-image'],
  [['gradle', 'properties'], 'fa-robot', 'icon-android'],
  [['kt', 'kts', 'java'], 'fa-mug-hot', 'icon-java'],
  [['swift', 'm', 'h'], 'fa-mobile-screen', 'icon-ios'],
  [['html', 'css', 'js', 'jsx', 'ts', 'tsx'], 'fa-globe', 'icon-web'],
  [['lock'], 'fa-lock', 'icon-lock'],
].reduce((table, [extensions, icon, colour]) => {
  for (const extension of extensions) table[extension] = [icon, colour];
  return table;
}, {});

// The icon and colour class of a tree row: [icon, colourClass].
export function treeIcon(name, isDir, isOpen) {
  if (isDir) return [isOpen ? 'fa-folder-open' : 'fa-folder', 'icon-folder'];
  const lower = String(name).toLowerCase();
  if (Object.hasOwn(ICONS_BY_NAME, lower)) return ICONS_BY_NAME[lower];
  const dot = lower.lastIndexOf('.');
  const extension = dot < 0 ? '' : lower.slice(dot + 1);
  if (Object.hasOwn(ICONS_BY_EXTENSION, extension)) return ICONS_BY_EXTENSION[extension];
  return ['fa-file-lines', 'icon-file'];
}

// The last segment of a path, after its last forward slash or backslash.
export function lastSegment(path) {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// Where the context menu opens for a right-click at page point (x, y): moved left
// or up by its own size when it would pass the window's right or bottom edge.
export function contextMenuPosition(x, y, isDir, innerWidth, innerHeight) {
  const height = isDir ? FOLDER_MENU_HEIGHT : FILE_MENU_HEIGHT;
  return {
    x: x + MENU_WIDTH > innerWidth ? x - MENU_WIDTH : x,
    y: y + height > innerHeight ? y - height : y,
  };
}

// Children drawn per animation frame when a folder with many entries opens, so a
// folder of thousands of files fills in over a few frames instead of freezing the
// window for one long one.
const ROWS_PER_FRAME = 250;

function useRowsShown(total) {
  const [shown, setShown] = useState(ROWS_PER_FRAME);
  useEffect(() => {
    if (total === 0) {
      if (shown !== ROWS_PER_FRAME) setShown(ROWS_PER_FRAME);
      return undefined;
    }
    if (shown >= total) return undefined;
    const frame = requestAnimationFrame(() => setShown((count) => count + ROWS_PER_FRAME));
    return () => cancelAnimationFrame(frame);
  }, [shown, total]);
  return Math.min(shown, total);
}

// One node and, when it is an open folder, its children. Collapsed folders draw
// nothing below their row, so a huge project costs only what is shown; rows are
// memoised, so editing a file or opening a tab does not redraw the tree. An open
// folder whose entries are on their way shows a small loading mark; one that could
// not be read shows why in a line below it.
const TreeNode = memo(function TreeNode({ node, expandedFolders, folderReads, activeTabPath, actions }) {
  const isOpen = node.isDir && expandedFolders[node.path] === true;
  const [icon, colour] = treeIcon(node.name, node.isDir, isOpen);
  const all = isOpen && Array.isArray(node.children) ? node.children : null;
  const shown = useRowsShown(all ? all.length : 0);
  const children = all && (shown < all.length ? all.slice(0, shown) : all);
  const read = isOpen ? folderReads[node.path] : undefined;
  return (
    <div className="tree-node" style={{ marginLeft: 12 }}>
      <div
        className={node.isDir ? 'folder' : 'file'}
        style={{ background: node.path === activeTabPath ? '#333' : 'transparent' }}
        title={node.path}
        draggable={!node.isDir}
        onClick={() => actions.clickRow(node)}
        onContextMenu={(event) => actions.openContextMenu(event, node)}
        onDragStart={node.isDir ? undefined : (event) => actions.dragRow(event, node)}
      >
        <i className={`fas ${icon} tree-icon ${colour}`} />
        <span className="tree-name">{node.name}</span>
        {read === true && <i className="fas fa-circle-notch tree-loading" title="Reading the folder…" />}
      </div>
      {typeof read === 'string' && (
        <div className="tree-error" style={{ marginLeft: 12, color: '#f48771', fontSize: 11, padding: '2px 0' }}>
          Cannot read this folder: {read}
        </div>
      )}
      {children &&
        children.map((child) => (
          <TreeNode
            key={child.path}
            node={child}
            expandedFolders={expandedFolders}
            folderReads={folderReads}
            activeTabPath={activeTabPath}
            actions={actions}
          />
        ))}
    </div>
  );
});

export function Explorer({ project, tabs, setContextMenu }) {
  const { projectTree, expandedFolders, folderReads, revealPath } = project;
  const { activeTabPath } = tabs;

  // The active file's row is shown: the folders on its way open (and are read, level
  // by level, where they are not yet), and once the row is drawn it scrolls into view.
  const box = useRef(null);
  useEffect(() => {
    if (activeTabPath) revealPath(activeTabPath);
  }, [activeTabPath, revealPath]);
  const activeRowShown = Boolean(activeTabPath) && findNode(projectTree, activeTabPath) !== null;
  useEffect(() => {
    if (!activeRowShown) return;
    const row = [...(box.current?.querySelectorAll('.file') ?? [])].find((element) => element.title === activeTabPath);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [activeRowShown, activeTabPath]);

  // Row handlers keep one identity for the life of the panel and read the latest
  // state through this reference, so the memoised rows are not redrawn needlessly.
  const latest = useRef(null);
  latest.current = { project, tabs, setContextMenu };
  const actions = useMemo(
    () => ({
      clickRow(node) {
        const current = latest.current;
        if (node.isDir) current.project.toggleFolder(node.path);
        else current.tabs.openFileInTab(node.path, node.name);
      },
      openContextMenu(event, node) {
        event.preventDefault();
        event.stopPropagation();
        const { x, y } = contextMenuPosition(event.pageX, event.pageY, node.isDir, window.innerWidth, window.innerHeight);
        latest.current.setContextMenu({ show: true, x, y, path: node.path, isDir: node.isDir });
      },
      dragRow(event, node) {
        event.dataTransfer.setData(FILE_DRAG_TYPE, JSON.stringify(node));
        event.dataTransfer.effectAllowed = 'copy';
      },
    }),
    [],
  );

  return (
    <>
      <div className="stitle">EXPLORER</div>
      <div className="tree-box" ref={box}>
        {projectTree ? (
          <TreeNode
            node={projectTree}
            expandedFolders={expandedFolders}
            folderReads={folderReads}
            activeTabPath={activeTabPath}
            actions={actions}
          />
        ) : (
          <p style={{ color: '#444', padding: 10, fontSize: 11 }}>No Project Open</p>
        )}
      </div>
    </>
  );
}

// Drawn while `contextMenu.show` is on. The window's click handler hides it after
// an entry has run.
export function ContextMenu({ overlays, project }) {
  const { contextMenu, setContextMenu, setItemModal } = overlays;
  const { path, isDir } = contextMenu;

  // New File and New Folder ask for the name in the dialog below, inside `path`.
  const openCreate = (type) => {
    setItemModal({ show: true, type, path, name: '', newName: '' });
    setContextMenu((menu) => ({ ...menu, show: false }));
  };

  const openDialog = (type) => {
    const name = lastSegment(path);
    setItemModal({ show: true, type, path, name, newName: name });
    setContextMenu((menu) => ({ ...menu, show: false }));
  };

  const entries = [
    isDir && ['New File', 'fa-file-plus', () => openCreate('newFile')],
    isDir && ['New Folder', 'fa-folder-plus', () => openCreate('newFolder')],
    ['Rename', 'fa-edit', () => openDialog('rename')],
    ['Delete', 'fa-trash', () => openDialog('delete')],
  ].filter(Boolean);

  return (
    <div className="context-menu floating-menu" style={{ left: contextMenu.x, top: contextMenu.y }}>
      {entries.map(([label, icon, run]) => (
        <p key={label} onClick={run}>
          <i className={`fas ${icon}`} /> {label}
        </p>
      ))}
    </div>
  );
}

// The two kinds of entry the explorer creates, by the dialog type that asks for them.
const CREATE_KINDS = {
  newFile: { title: 'NEW FILE', question: 'File Name:', operation: (...args) => App.CreateNewFile(...args) },
  newFolder: { title: 'NEW FOLDER', question: 'Folder Name:', operation: (...args) => App.CreateNewFolder(...args) },
};

// Drawn while `itemModal.show` is on: confirms a delete, asks for a new name, or
// asks for the name of a new file or folder.
// Open tabs follow: a renamed entry's tabs move to the new path once the rename has
// succeeded, and a deleted entry's tabs (a folder's: every tab inside it) close at once.
export function ItemModal({ overlays, project, tabs }) {
  const { itemModal, setItemModal } = overlays;
  const { type, path, name, newName } = itemModal;
  const isRename = type === 'rename';
  const create = CREATE_KINDS[type];
  const asksName = isRename || Boolean(create);

  const close = () => setItemModal(CLOSED_ITEM_MODAL);

  const confirm = () => {
    if (create) {
      // An empty answer creates nothing; any other is passed on exactly as typed.
      if (newName !== '') {
        create.operation(path, newName).then(
          () => project.refreshWorkspace(),
          () => {},
        );
      }
    } else if (isRename) {
      App.RenameItem(path, newName).then(
        () => {
          tabs.entryRenamed(path, newName);
          project.refreshWorkspace();
        },
        () => {},
      );
    } else {
      App.DeleteItem(path).then(
        () => project.refreshWorkspace(),
        () => {},
      );
      // The tabs go at once, whether or not the deletion succeeds.
      tabs.entryDeleted(path);
    }
    close();
  };

  return (
    <Modal cardClassName="modal-dark dialog-box" onEscape={close} onEnter={confirm}>
      <h3 className={asksName ? 'rainbow-text' : undefined}>{create ? create.title : type.toUpperCase()}</h3>
      <p className="dialog-text">{create ? create.question : isRename ? `Rename "${name}":` : `Delete "${name}"?`}</p>
      {asksName && (
        <input
          className="ide-input"
          autoFocus
          value={newName}
          onChange={(event) => setItemModal((modal) => ({ ...modal, newName: event.target.value }))}
        />
      )}
      <div className="modal-buttons dialog-buttons">
        <button className="btn-cancel" onClick={close}>
          Cancel
        </button>
        <button className="btn-ok" onClick={confirm}>
          Confirm
        </button>
      </div>
    </Modal>
  );
}
