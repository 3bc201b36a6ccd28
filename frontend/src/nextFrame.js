// Work that the page's first frame does not need waits for it: the terminal emulator's
// and the code editor's code load once the page has drawn.

// Runs `task` once the page has drawn the frame after this one (in the next task where
// there are no frames); returns the function that calls it off.
export function afterNextFrame(task) {
  let timer = null;
  if (typeof requestAnimationFrame !== 'function') {
    timer = setTimeout(task, 0);
    return () => clearTimeout(timer);
  }
  // A timer set from a frame's callback runs once that frame is painted.
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(task, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
