// The Extension Center overlay: every extension of the catalogue as a card with one
// button per command, plus the header buttons that install an extension from a file,
// reload the catalogue and close the overlay.
import { App } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { Modal } from './Modal.jsx';

export const EXTENSION_GUARD_LINE = '[EXTENSION] Open a Flutter project folder first.\n';

// The back end may send a missing text or list as null; the cards treat both as empty.
const text = (value) => (typeof value === 'string' ? value : '');
const list = (value) => (Array.isArray(value) ? value : []);

// "Built-in • author • v1.0.0", with the defaults for an empty author or version.
export function extensionDetails(extension) {
  const origin = extension.builtIn ? 'Built-in' : 'Installed';
  const author = text(extension.author) || 'Unknown';
  const version = text(extension.version) || '1.0.0';
  return `${origin} \u2022 ${author} \u2022 v${version}`;
}

// Runs one command, or refuses it with a line of its own when it needs a project and
// none is open, or (`refuseWhileBusy`) while another command runs in the shell; an
// unsupported command only prints its note, so it is never refused for that. The
// back end's output arrives through the log; only a rejection is written here.
export function runExtensionCommand(extension, command, currentProjectPath, appendTerminal, refuseWhileBusy = () => false) {
  if (command.requiresProject && currentProjectPath === '') {
    appendTerminal(EXTENSION_GUARD_LINE);
    return Promise.resolve();
  }
  if (!command.unsupported && refuseWhileBusy()) return Promise.resolve();
  return App.RunExtensionCommand(text(extension.id), text(command.id), currentProjectPath).then(
    () => {},
    (error) => appendTerminal(`[EXTENSION] ${errorMessage(error)}\n`),
  );
}

function CommandButton({ command, onRun }) {
  const icon = text(command.icon) || 'fa-terminal';
  const note = text(command.note);
  return (
    <button
      type="button"
      className={command.unsupported ? 'tile-btn unsupported-command' : 'tile-btn'}
      title={note !== '' ? note : text(command.command)}
      onClick={onRun}
    >
      <i className={`fas ${icon}`} aria-hidden="true" />
      <span>{text(command.title)}</span>
    </button>
  );
}

function ExtensionCard({ extension, onRun }) {
  const commands = list(extension.commands);
  return (
    <div className="extension-card">
      <div className="extension-top">
        <div>
          <div className="extension-name">{text(extension.name)}</div>
          <div className="extension-meta">{extensionDetails(extension)}</div>
        </div>
        <span className={extension.builtIn ? 'badge builtin' : 'badge'}>
          {commands.length} commands
        </span>
      </div>
      <p>{text(extension.description)}</p>
      <div className="extension-command-grid">
        {/* Ids need not be unique, so the position is the key. */}
        {commands.map((command, index) => (
          <CommandButton key={index} command={command} onRun={() => onRun(command)} />
        ))}
      </div>
    </div>
  );
}

export function ExtensionCenter({
  extensions,
  currentProjectPath,
  appendTerminal,
  refuseWhileBusy,
  installExtension,
  reloadExtensions,
  onClose,
}) {
  return (
    <Modal cardClassName="extensions-card" onEscape={onClose}>
      <div className="extensions-header">
        <h2 className="rainbow-text">EXTENSION CENTER</h2>
        <div>
          <button type="button" onClick={() => installExtension()}>
            Install JSON / VSIX
          </button>
          <button type="button" onClick={() => reloadExtensions()}>
            Refresh
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
      <div className="extension-list">
        {list(extensions).map((extension, index) => (
          <ExtensionCard
            key={index}
            extension={extension}
            onRun={(command) =>
              runExtensionCommand(extension, command, currentProjectPath, appendTerminal, refuseWhileBusy)
            }
          />
        ))}
      </div>
    </Modal>
  );
}
