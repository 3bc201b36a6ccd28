// The assistant panel under the explorer and the New Project dialog.
import { useEffect, useRef } from 'react';
import { App } from '../bridge.js';
import { quickActions } from '../actions.js';
import { Modal } from './Modal.jsx';

// The last name in a path, for a project whose own name could not be read.
const folderName = (path) => String(path ?? '').replace(/[\\/]+$/, '').split(/[\\/]/).pop();

// The project card: name, version, SDK constraint and dependency counts of the open
// project, or the no-project texts when there is no summary or no pubspec. A project
// whose pubspec could not be read (`summaryError`) shows its folder's name and why.
function ProjectCard({ summary }) {
  const hasPubspec = summary?.hasPubspec === true;
  const unread = hasPubspec && typeof summary.summaryError === 'string' && summary.summaryError !== '';
  const count = (value) => (typeof value === 'number' ? value : 0);
  const name = summary?.name || (unread ? folderName(summary.path) : '');
  return (
    <div className="project-card">
      <div className="project-name" title={name || undefined}>
        {name || 'No Flutter Project'}
      </div>
      <div className="project-meta" title={unread ? summary.summaryError : undefined}>
        {unread
          ? 'Project details not read: pubspec.yaml is too large'
          : hasPubspec
            ? `v${summary.version || '0.0.0'} \u2022 SDK ${summary.sdk || 'unknown'}`
            : 'Open a folder with pubspec.yaml'}
      </div>
      {hasPubspec && !unread && (
        <div className="project-stats">
          <span>{count(summary.dependencyCount)} deps</span>
          <span>{count(summary.devDependencyCount)} dev</span>
        </div>
      )}
    </div>
  );
}

// The bottom of the sidebar: the project card, the quick buttons (all but "Open
// Folder", which only the Project menu offers) and the Doctor button.
export function AssistantPanel({ projectSummary, currentProjectPath, runAction }) {
  const quick = quickActions(currentProjectPath).slice(0, 5);
  return (
    <div className="assistant-panel">
      <div className="stitle">FLUTTER ASSISTANT</div>
      <ProjectCard summary={projectSummary} />
      <div className="quick-grid">
        {quick.map((action) => (
          <button key={action.label} className="quick-btn tile-btn" onClick={() => runAction(action)}>
            <i className={`fas ${action.icon}`} />
            <span>{action.label}</span>
          </button>
        ))}
      </div>
      <button
        className="wide-action tile-btn"
        onClick={() => runAction({ label: 'Doctor', icon: 'fa-stethoscope', run: () => App.FlutterDoctor() }, false)}
      >
        <i className="fas fa-stethoscope" />
        <span>Doctor</span>
      </button>
    </div>
  );
}

// Asks for a project name and hands it to the back end, which picks the parent
// folder with its own dialog and reports in the terminal. The name is kept for the
// next time the dialog opens, and an empty name is sent as it is.
export function NewProjectDialog({ newProjectName, setNewProjectName, runAction, onClose }) {
  const inputRef = useRef(null);
  useEffect(() => inputRef.current?.focus(), []);

  const create = () => {
    runAction({ label: 'Create', run: () => App.CreateProject(newProjectName) }, false);
    onClose();
  };

  return (
    <Modal onEscape={onClose} onEnter={create}>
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
    </Modal>
  );
}
