// The terminal log: everything the back end sends through "terminal_log", emptied by
// "terminal_clear", plus the page's own lines. The store lives outside React state:
// appends never re-render the page; only the terminal view redraws, once per frame.
import { useEffect, useState } from 'react';
import { EventsOn } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { createLogStore } from '../terminalLog.js';

export const READY_LINE = '[SYSTEM] KETRIL IDE READY\n';

// The log with the page's ways of writing to it. `fire` starts a call whose result
// the page does not use; a rejection is printed as an "[ERROR] " line rather than
// dropped, since nothing else would ever show it.
export function createLog(store) {
  const log = {
    store,
    append: (text) => store.append(text),
    clear: () => store.clear(),
    reportError: (error) => store.append(`[ERROR] ${errorMessage(error)}\n`),
    fire(promise) {
      if (promise && typeof promise.then === 'function') promise.then(undefined, log.reportError);
      return promise;
    },
  };
  return log;
}

export function useLog() {
  const [log] = useState(() => createLog(createLogStore(READY_LINE)));

  useEffect(() => {
    const offLog = EventsOn('terminal_log', (text) => log.append(text));
    const offClear = EventsOn('terminal_clear', () => log.clear());
    return () => {
      offLog();
      offClear();
    };
  }, [log]);

  return log;
}
