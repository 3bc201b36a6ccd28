// The explorer: the upper part of the sidebar, with the project tree, its context
// menu and the rename/delete dialog. For now it reserves its place in the layout;
// the tree, the menu and the dialog are drawn here once the explorer is built.

export function Explorer() {
  return <div className="tree-box" />;
}

// Drawn while `contextMenu.show` is on.
export function ContextMenu() {
  return null;
}

// Drawn while `itemModal.show` is on.
export function ItemModal() {
  return null;
}
