// The overlays: which of the dialogs and cards is shown, the explorer's context menu
// and the rename/delete dialog. The New Project dialog's name is kept here, not in the
// dialog, because it is shown again when the dialog reopens.
import { useCallback, useMemo, useState } from 'react';

export const CLOSED_ITEM_MODAL = { show: false, type: '', path: '', name: '', newName: '' };
export const CLOSED_CONTEXT_MENU = { show: false, x: 0, y: 0, path: '', isDir: false };

export function useOverlays() {
  const [showSetupWizard, setShowSetupWizard] = useState(false);
  const [showNewProject, setShowNewProject] = useState(false);
  const [showAbout, setShowAbout] = useState(false);
  const [showExtensionCenter, setShowExtensionCenter] = useState(false);
  const [itemModal, setItemModal] = useState(CLOSED_ITEM_MODAL);
  const [contextMenu, setContextMenu] = useState(CLOSED_CONTEXT_MENU);
  const [newProjectName, setNewProjectName] = useState('');
  const [showQuickOpen, setShowQuickOpen] = useState(false);

  // Hides the context menu and keeps its last position and path.
  const hideContextMenu = useCallback(
    () => setContextMenu((menu) => (menu.show ? { ...menu, show: false } : menu)),
    [],
  );

  return useMemo(
    () => ({
      showSetupWizard,
      setShowSetupWizard,
      showNewProject,
      setShowNewProject,
      showAbout,
      setShowAbout,
      showExtensionCenter,
      setShowExtensionCenter,
      itemModal,
      setItemModal,
      contextMenu,
      setContextMenu,
      hideContextMenu,
      newProjectName,
      setNewProjectName,
      showQuickOpen,
      setShowQuickOpen,
    }),
    [
      showSetupWizard,
      showNewProject,
      showAbout,
      showExtensionCenter,
      itemModal,
      contextMenu,
      hideContextMenu,
      newProjectName,
      showQuickOpen,
    ],
  );
}
