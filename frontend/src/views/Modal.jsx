// The one dialog frame of the page: a dimming layer over the whole window with its
// card centred in it. A click on the dimmed layer does nothing. Escape runs
// `onEscape` (closing the dialog) and Enter runs `onEnter` (the dialog's one obvious
// action) when the dialog offers them. While a dialog is open its keys are its own:
// they are caught before the page's shortcuts and the code editor see them.
import { useEffect, useRef } from 'react';

export function Modal({ cardClassName = 'modal-dark', onEscape, onEnter, children }) {
  const handlers = useRef({ onEscape, onEnter });
  handlers.current = { onEscape, onEnter };

  useEffect(() => {
    const onKeyDown = (event) => {
      if (event.isComposing) return;
      const handler =
        event.key === 'Escape' ? handlers.current.onEscape : event.key === 'Enter' ? handlers.current.onEnter : null;
      if (!handler) return;
      event.preventDefault();
      event.stopPropagation();
      handler();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, []);

  return (
    <div className="modal-overlay" role="dialog" aria-modal="true">
      <div className={cardClassName}>{children}</div>
    </div>
  );
}
