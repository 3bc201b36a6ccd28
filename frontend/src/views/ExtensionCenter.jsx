// The Extension Center overlay. For now it shows its header with the close button,
// so opening it never leaves the page stuck behind the overlay; the extension cards
// are drawn here once the view is built.

export function ExtensionCenter({ onClose }) {
  return (
    <div className="modal-overlay">
      <div className="extensions-card">
        <div className="extensions-header">
          <h2 className="rainbow-text">EXTENSION CENTER</h2>
          <div>
            <button onClick={onClose}>Close</button>
          </div>
        </div>
      </div>
    </div>
  );
}
