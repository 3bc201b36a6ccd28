// The setup wizard and the About card. For now each shows a card with a button that
// closes it, so opening one never leaves the page stuck behind its overlay; their
// contents are drawn here once they are built.

export function SetupWizard({ onClose }) {
  return (
    <div className="modal-overlay">
      <div className="wizard-card">
        <div>
          <button onClick={onClose}>Close</button>
        </div>
      </div>
    </div>
  );
}

export function AboutCard({ onClose }) {
  return (
    <div className="modal-overlay">
      <div className="modal-dark">
        <div className="modal-buttons">
          <button className="btn-cancel" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
