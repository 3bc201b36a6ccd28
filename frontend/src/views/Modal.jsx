// The one dialog frame of the page: a dimming layer over the whole window with its
// card centred in it. A click on the dimmed layer does nothing and no key closes the
// dialog; only the card's own buttons do.
export function Modal({ cardClassName = 'modal-dark', children }) {
  return (
    <div className="modal-overlay">
      <div className={cardClassName}>{children}</div>
    </div>
  );
}
