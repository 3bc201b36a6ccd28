// Whether the page's decorative motion (the title's flowing colours) should rest:
// while the window is not focused, and after `idleMs` without input from the user.
// Any key, click, pointer move or wheel turn resumes it. Input only notes the time;
// one timer checks it, so a moving pointer costs no timer churn.
import { useEffect, useState } from 'react';

// Five seconds: long enough to see the title flow after a click, short enough that an
// untouched window soon draws nothing.
export const IDLE_MS = 5000;
const INPUT_EVENTS = ['keydown', 'mousedown', 'mousemove', 'wheel', 'touchstart'];

export function useMotionPause(idleMs = IDLE_MS) {
  const [paused, setPaused] = useState(() => typeof document.hasFocus === 'function' && !document.hasFocus());

  useEffect(() => {
    let lastInput = Date.now();
    let focused = typeof document.hasFocus !== 'function' || document.hasFocus();
    let timer = null;

    const schedule = (delay) => {
      clearTimeout(timer);
      timer = setTimeout(check, delay);
    };
    function check() {
      timer = null;
      const quiet = Date.now() - lastInput;
      if (quiet >= idleMs) setPaused(true);
      else schedule(idleMs - quiet);
    }
    const onInput = () => {
      lastInput = Date.now();
      if (!focused) return;
      setPaused(false);
      if (timer === null) schedule(idleMs);
    };
    const onBlur = () => {
      focused = false;
      clearTimeout(timer);
      timer = null;
      setPaused(true);
    };
    const onFocus = () => {
      focused = true;
      lastInput = Date.now();
      setPaused(false);
      schedule(idleMs);
    };

    if (focused) schedule(idleMs);
    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { passive: true, capture: true });
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    return () => {
      clearTimeout(timer);
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, { capture: true });
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    };
  }, [idleMs]);

  return paused;
}
