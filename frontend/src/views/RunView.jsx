// The Run view: the device (running devices and emulators not started yet, which can be
// launched, cold or not), the mode, and Start / Run without debugging.
import { MODES } from '../state/debugSession.js';

export function RunView({ debug }) {
  const { devices, emulators, deviceId, actions } = debug;
  const emulator = emulators.find((one) => `emulator:${one.id}` === deviceId);
  const idle = debug.status === 'idle';
  return (
    <section className="debug-section run-view" aria-label="Run">
      <h3>Run</h3>
      <label className="debug-field">
        Device
        <select value={deviceId} onChange={(event) => actions.chooseDevice(event.target.value)} aria-label="Device">
          <option value="">{devices.length === 0 ? 'No device connected' : 'Choose a device'}</option>
          {devices.map((device) => (
            <option key={device.id} value={device.id}>
              {device.name} ({device.platform ?? device.id})
            </option>
          ))}
          {emulators.map((one) => (
            <option key={`emulator:${one.id}`} value={`emulator:${one.id}`}>
              {one.name} (emulator, not running)
            </option>
          ))}
        </select>
      </label>
      {emulator && (
        <div className="debug-row">
          <button type="button" onClick={() => actions.launchEmulator(emulator.id, false)}>
            Launch
          </button>
          <button type="button" onClick={() => actions.launchEmulator(emulator.id, true)}>
            Cold boot
          </button>
        </div>
      )}
      <label className="debug-field">
        Mode
        <select value={debug.mode} onChange={(event) => actions.setMode(event.target.value)} aria-label="Mode" disabled={!idle}>
          {MODES.map((mode) => (
            <option key={mode} value={mode}>
              {mode}
            </option>
          ))}
        </select>
      </label>
      <div className="debug-row">
        <button type="button" className="debug-start" disabled={!idle || emulator !== undefined} onClick={actions.startDebugging}>
          <i className="fas fa-play" aria-hidden="true" /> Start (F5)
        </button>
        <button type="button" disabled={!idle || emulator !== undefined} onClick={actions.runWithoutDebugging}>
          Run without debugging
        </button>
      </div>
      {debug.daemonState === 'failed' && <p className="debug-empty">Devices unknown: {debug.detail}</p>}
    </section>
  );
}
