// The terminal log: everything the back end sends through "terminal_log", emptied by
// "terminal_clear", plus the page's own lines, all written into the terminal
// emulator (terminalOutput.js). Writing never re-renders the page.
import { useEffect, useState } from 'react';
import { App, EventsOn } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { createTerminalOutput } from './terminalOutput.js';

export const READY_LINE = '[SYSTEM] KETRIL IDE READY\n';

// The log with the page's ways of writing to it. `fire` starts a call whose result
// the page does not use; a rejection is printed as an "[ERROR] " line rather than
// dropped, since nothing else would ever show it.
export function createLog(output) {
  const log = {
    output,
    append: (text) => output.append(text),
    clear: () => output.clear(),
    reportError: (error) => output.append(`[ERROR] ${errorMessage(error)}\n`),
    fire(promise) {
      if (promise && typeof promise.then === 'function') promise.then(undefined, log.reportError);
      return promise;
    },
  };
  return log;
}

export function useLog() {
  const [log] = useState(() => {
    let made = null;
    const output = createTerminalOutput({
      initialText: READY_LINE,
      // Tells the back end how far the view has got, so it can pause the shell's
      // output while the page is far behind.
      onConsumed: (total) => made.fire(App.TerminalConsumed(String(total))),
    });
    made = createLog(output);
    return made;
  });

  useEffect(() => {
    // A count of 0 as the page starts: the back end holds its output to what this page
    // has shown from the first byte, instead of from the first report 512 KiB later (a
    // flood could otherwise reach the emulator faster than it parses and overflow it).
    log.fire(App.TerminalConsumed('0'));
    const offLog = EventsOn('terminal_log', (text) => log.output.receive(text));
    const offClear = EventsOn('terminal_clear', () => log.clear());
    return () => {
      offLog();
      offClear();
    };
  }, [log]);

  useEffect(() => () => log.output.dispose(), [log]);

  return log;
}
