// The command running in the shell. The back end marks each command's start and end
// ("terminal_command_start" with the command text, "terminal_command_end" with its
// exit status and duration); while one runs the terminal shows it, and the page's
// project guard refuses actions that would write another line into the shell. The same
// holds while the shell waits for the rest of a half-typed line ("terminal_continuation").
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { EventsOn } from '../bridge.js';

// "1.2 s" below a minute, "2 min 05 s" from there on.
export function formatDuration(ms) {
  const value = Math.max(0, Number(ms) || 0);
  if (value < 60000) return `${(value / 1000).toFixed(1)} s`;
  const seconds = Math.round(value / 1000);
  return `${Math.floor(seconds / 60)} min ${String(seconds % 60).padStart(2, '0')} s`;
}

// The quiet line written after a command's output: dim, green for status 0 and red
// for anything else.
export function finishedLine(status, durationMs) {
  const ok = Number(status) === 0;
  const text = `${ok ? '\u2713' : '\u2717'} exit ${status} \u00b7 ${formatDuration(durationMs)}`;
  return `\x1b[2;${ok ? 32 : 31}m${text}\x1b[0m\n`;
}

export function busyLine(command) {
  return `[SYSTEM] "${command}" is still running. Press Stop (or Ctrl+C) to end it first.\n`;
}

export function waitingLine(line) {
  return `[SYSTEM] The shell is waiting for the rest of "${line}". Press Stop (or Ctrl+C) to cancel that line first.\n`;
}

// The quiet line written when the shell starts waiting for the rest of a line.
export const WAITING_NOTE =
  '\x1b[2m\u2026 the shell waits for the rest of this line (an open quote or an unfinished command): type it, or press Stop (Ctrl+C) to cancel\x1b[0m\n';

export function useCommand(log) {
  const [running, setRunning] = useState(null); // { command } while a command runs
  // { line } while the shell waits for the rest of a line it was given (an open quote).
  const [waiting, setWaiting] = useState(null);
  const latest = useRef(null);
  const latestWaiting = useRef(null);

  useEffect(() => {
    const stopWaiting = () => {
      latestWaiting.current = null;
      setWaiting(null);
    };
    const offStart = EventsOn('terminal_command_start', (command) => {
      stopWaiting();
      latest.current = { command: command == null ? '' : String(command) };
      setRunning(latest.current);
    });
    const offEnd = EventsOn('terminal_command_end', (status, durationMs) => {
      stopWaiting();
      // Output that stopped mid-line gets its line ended first.
      log.append((log.output.atLineStart() ? '' : '\n') + finishedLine(status, durationMs));
      latest.current = null;
      setRunning(null);
    });
    const offContinuation = EventsOn('terminal_continuation', (isWaiting, line) => {
      if (!isWaiting) {
        stopWaiting();
        return;
      }
      latestWaiting.current = { line: line == null ? '' : String(line) };
      setWaiting(latestWaiting.current);
      log.append((log.output.atLineStart() ? '' : '\n') + WAITING_NOTE);
    });
    return () => {
      offStart();
      offEnd();
      offContinuation();
    };
  }, [log]);

  // Writes the busy line and returns true while a command runs or the shell waits for
  // the rest of a line; false otherwise.
  const refuseWhileBusy = useCallback(() => {
    if (latest.current) log.append(busyLine(latest.current.command));
    else if (latestWaiting.current) log.append(waitingLine(latestWaiting.current.line));
    else return false;
    return true;
  }, [log]);

  return useMemo(() => ({ running, waiting, refuseWhileBusy }), [running, waiting, refuseWhileBusy]);
}
