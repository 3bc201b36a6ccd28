// The command running in the shell. The back end marks each command's start and end
// ("terminal_command_start" with the command text, "terminal_command_end" with its
// exit status and duration); while one runs the terminal shows it, and the page's
// project guard refuses actions that would write another line into the shell.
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

export function useCommand(log) {
  const [running, setRunning] = useState(null); // { command } while a command runs
  const latest = useRef(null);

  useEffect(() => {
    const offStart = EventsOn('terminal_command_start', (command) => {
      latest.current = { command: command == null ? '' : String(command) };
      setRunning(latest.current);
    });
    const offEnd = EventsOn('terminal_command_end', (status, durationMs) => {
      // Output that stopped mid-line gets its line ended first.
      log.append((log.output.atLineStart() ? '' : '\n') + finishedLine(status, durationMs));
      latest.current = null;
      setRunning(null);
    });
    return () => {
      offStart();
      offEnd();
    };
  }, [log]);

  // Writes the busy line and returns true while a command runs; false otherwise.
  const refuseWhileBusy = useCallback(() => {
    if (!latest.current) return false;
    log.append(busyLine(latest.current.command));
    return true;
  }, [log]);

  return useMemo(() => ({ running, refuseWhileBusy }), [running, refuseWhileBusy]);
}
