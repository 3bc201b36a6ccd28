// The assistant panel under the explorer and the New Project dialog.
import { useEffect, useRef } from 'react';
import { App } from '../bridge.js';
import { fire } from '../actions.js';

// The assistant panel (project card and quick buttons) fills this place once built.
export function AssistantPanel() {
  return <div className="assistant-panel" />;
}

// Asks for a project name and hands it to the back end, which picks the parent
// folder with its own dialog and reports in the terminal. The name is kept for the
// next time the dialog opens, and an empty name is sent as it is.
export function NewProjectDialog({ newProjectName, setNewProjectName, onClose }) {
  const inputRef = useRef(null);
  useEffect(() => inputRef.current?.focus(), []);

  const create = () => {
    fire(App.CreateProject(newProjectName));
    onClose();
  };

  return (
    <div className="modal-overlay">
      <div className="modal-dark">
        <h3>New Project</h3>
        <input
          ref={inputRef}
          className="ide-input"
          placeholder="Project name..."
          value={newProjectName}
          onChange={(event) => setNewProjectName(event.target.value)}
        />
        <div className="modal-buttons">
          <button className="btn-ok" onClick={create}>
            Create
          </button>
          <button className="btn-cancel" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
