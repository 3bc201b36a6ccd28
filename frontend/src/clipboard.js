// Writes a text to the system clipboard. The asynchronous clipboard interface is
// used when the web view offers it; when it is missing or refuses the write, a
// hidden text area is selected and copied the old way. Resolves when the text was
// copied and rejects when neither way worked.
export async function copyText(text) {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(text);
      return;
    } catch {
      // Fall through to the selection copy below.
    }
  }
  if (!copyThroughSelection(text)) throw new Error('clipboard write refused');
}

function copyThroughSelection(text) {
  if (typeof document === 'undefined' || !document.body) return false;
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  // Off screen and out of the layout, so the copy neither scrolls nor flashes.
  area.style.position = 'fixed';
  area.style.top = '-1000px';
  area.style.left = '-1000px';
  area.style.opacity = '0';
  const focused = document.activeElement;
  document.body.appendChild(area);
  try {
    area.focus();
    area.select();
    area.setSelectionRange(0, text.length);
    return typeof document.execCommand === 'function' && document.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    area.remove();
    if (focused && typeof focused.focus === 'function') focused.focus();
  }
}
