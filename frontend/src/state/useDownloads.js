// The setup wizard's downloads as the back end reports them: the share of each running
// download (by file name) for its Cancel button, and the Flutter SDK last unpacked, which
// the wizard offers to put on the user's start-up search path. Nothing is changed outside
// the workbench's own shell unless the user clicks for it.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { App, EventsOn } from '../bridge.js';

export function useDownloads(log, onFlutterReady) {
  // file name -> share text ('' until the back end knows the size)
  const [running, setRunning] = useState({});
  const [flutterBin, setFlutterBin] = useState(null);
  const [inStartup, setInStartup] = useState(false);

  useEffect(() => {
    const offProgress = EventsOn('download_progress', (file, share) =>
      setRunning((now) => ({ ...now, [String(file)]: String(share ?? '') })),
    );
    const offEnded = EventsOn('download_ended', (file) =>
      setRunning((now) => {
        const next = { ...now };
        delete next[String(file)];
        return next;
      }),
    );
    const offReady = EventsOn('flutter_sdk_ready', (bin) => {
      setFlutterBin(String(bin));
      setInStartup(false);
      onFlutterReady?.();
    });
    return () => {
      offProgress();
      offEnded();
      offReady();
    };
  }, [onFlutterReady]);

  const cancel = useCallback((file) => log.fire(App.CancelDownload(file)), [log]);

  // Both report what they did in the log; a refusal is printed there too.
  const changeStartup = useCallback(
    (add) => {
      if (!flutterBin) return;
      const call = add ? App.AddFlutterToStartup(flutterBin) : App.RemoveFlutterFromStartup(flutterBin);
      call.then(
        (said) => {
          setInStartup(add);
          log.append(`[SETUP] ${said}\n`);
        },
        log.reportError,
      );
    },
    [flutterBin, log],
  );

  return useMemo(
    () => ({ running, flutterBin, inStartup, cancel, changeStartup }),
    [running, flutterBin, inStartup, cancel, changeStartup],
  );
}
