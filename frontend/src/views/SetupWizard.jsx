// The setup wizard, with one card and Download button per tool of the catalogue (and,
// while that tool downloads, its share and a Cancel button), the offer to put an unpacked
// Flutter SDK on the user's start-up search path, and the About card with its support
// block and copy button.
import { useState } from 'react';
import { App } from '../bridge.js';
import { copyText } from '../clipboard.js';
import { Modal } from './Modal.jsx';

export const CREDIT_LINE = 'Crafted for Flutter developers by the Ketril team.';
export const DONATION_LINE = 'Enjoying the builder? Buy us a coffee to keep it growing.';
// The owner's donation address goes here; it sits on a reserved domain until then,
// so nothing a user copies can reach a stranger.
export const DONATION_ADDRESS = 'donate@ketril-builder.example';
export const COPIED_NOTICE_MS = 2000;

const NO_DOWNLOADS = { running: {}, flutterBin: null, inStartup: false, cancel: () => {}, changeStartup: () => {} };

export function SetupWizard({ tools, downloads = NO_DOWNLOADS, fire, onClose }) {
  const rows = Array.isArray(tools) ? tools : [];
  const { running, flutterBin, inStartup } = downloads;
  // Starts a download; the back end reports its progress and outcome in the log, so
  // the wizard neither waits for it nor shows anything of its own.
  const download = (tool) => fire(App.DownloadAndRunTool(tool.url ?? '', tool.filename ?? ''));
  return (
    <Modal cardClassName="wizard-card" onEscape={onClose}>
      <h2 className="rainbow-text">KETRIL SETUP WIZARD</h2>
      {rows.length > 0 && (
        <div className="tool-grid">
          {/* The catalogue may repeat a name, so the position is the key. */}
          {rows.map((tool, index) => (
            <div className="tool-card" key={index}>
              <div className="tool-name">{tool.name}</div>
              <button type="button" className="inst-btn" onClick={() => download(tool)}>
                Download
              </button>
              {tool.filename != null && Object.hasOwn(running, tool.filename) && (
                <span className="download-progress">
                  <span className="download-share">{running[tool.filename]}</span>
                  <button type="button" className="cancel-btn" onClick={() => downloads.cancel(tool.filename)}>
                    Cancel
                  </button>
                </span>
              )}
            </div>
          ))}
        </div>
      )}
      {flutterBin && (
        <div className="flutter-path">
          <div className="flutter-path-note">
            flutter is on this session&apos;s search path ({flutterBin}). New sessions find it once it is in your start-up
            file.
          </div>
          <button type="button" className="path-btn" onClick={() => downloads.changeStartup(!inStartup)}>
            {inStartup ? 'Remove from start-up file' : 'Add to start-up file'}
          </button>
        </div>
      )}
      <div className="wizard-footer">
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}

export function AboutCard({ onClose }) {
  const [copied, setCopied] = useState(false);
  // Each successful copy shows the notice and starts its own timer; a copy made
  // while the notice shows does not extend it, since the first timer still ends it.
  const copyAddress = () => {
    copyText(DONATION_ADDRESS).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), COPIED_NOTICE_MS);
      },
      () => {},
    );
  };

  return (
    <Modal cardClassName="modal-dark about-card" onEscape={onClose} onEnter={onClose}>
      <h2 className="rainbow-text">KETRIL Universal Builder</h2>
      <p className="about-version">Version {__KETRIL_VERSION__}</p>
      <p className="about-credit">{CREDIT_LINE}</p>
      <p className="coffee">{DONATION_LINE}</p>
      <div className="support-block">
        <div className="donation-address">{DONATION_ADDRESS}</div>
        <button type="button" className="copy-btn" title="Copy address" aria-label="Copy address" onClick={copyAddress}>
          <i className="fas fa-copy" aria-hidden="true" />
        </button>
        {copied && <div className="copied-notice">Copied!</div>}
      </div>
      <button type="button" className="btn-ok about-close" onClick={onClose}>
        Close
      </button>
    </Modal>
  );
}
