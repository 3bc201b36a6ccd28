// The device picker in the status line: the device the next run goes to and the run
// mode; a click opens the devices the daemon reports (a click chooses one), the emulators
// not started yet (each with Launch and Cold boot) and the modes. A chosen device that
// went away while chosen stays named, marked as disconnected.
import { useEffect, useRef, useState } from 'react';
import { MODES } from '../state/debugSession.js';

export function deviceLabel({ devices, deviceId }) {
  if (deviceId === '') return 'No device chosen';
  if (deviceId.startsWith('emulator:')) return `${deviceId.slice('emulator:'.length)} (emulator, not running)`;
  const device = devices.find((one) => one.id === deviceId);
  return device ? device.name : `${deviceId} (disconnected)`;
}

export function DevicePicker({ debug }) {
  const [open, setOpen] = useState(false);
  const box = useRef(null);
  const { devices, emulators, deviceId, actions } = debug;
  const idle = debug.status === 'idle';

  // A click elsewhere or Escape closes the list.
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (event) => {
      if (!box.current?.contains(event.target)) setOpen(false);
    };
    const onKey = (event) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const choose = (id) => {
    actions.chooseDevice(id);
    setOpen(false);
  };
  const launch = (id, coldBoot) => {
    actions.launchEmulator(id, coldBoot);
    setOpen(false);
  };

  return (
    <span className="device-picker" ref={box}>
      <button type="button" className="device-picker-button" aria-haspopup="dialog" aria-expanded={open} onClick={() => setOpen(!open)} title="Device and run mode">
        <i className="fas fa-mobile-screen" aria-hidden="true" /> {deviceLabel(debug)} · {debug.mode}
      </button>
      {open && (
        <div className="device-picker-list" role="dialog" aria-label="Devices">
          <h4>Devices</h4>
          {devices.length === 0 && <p className="debug-empty">No device connected{debug.daemonState === 'failed' ? `: ${debug.detail}` : ''}</p>}
          {devices.map((device) => (
            <button key={device.id} type="button" className={device.id === deviceId ? 'device-choice chosen' : 'device-choice'} onClick={() => choose(device.id)}>
              {device.name} ({device.platform ?? device.id})
            </button>
          ))}
          {emulators.length > 0 && <h4>Emulators</h4>}
          {emulators.map((one) => (
            <div key={one.id} className="device-emulator">
              <span>{one.name}</span>
              <button type="button" onClick={() => launch(one.id, false)} aria-label={`Launch ${one.name}`}>
                Launch
              </button>
              <button type="button" onClick={() => launch(one.id, true)} aria-label={`Cold boot ${one.name}`}>
                Cold boot
              </button>
            </div>
          ))}
          <h4>Mode</h4>
          <div className="device-modes">
            {MODES.map((mode) => (
              <button key={mode} type="button" className={mode === debug.mode ? 'device-choice chosen' : 'device-choice'} disabled={!idle} onClick={() => actions.setMode(mode)}>
                {mode}
              </button>
            ))}
          </div>
        </div>
      )}
    </span>
  );
}
