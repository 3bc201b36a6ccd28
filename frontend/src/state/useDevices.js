// The devices Flutter can run the app on, as the back end last reported them
// (`GetDevices`). The list is asked for when the Debug menu opens, at most once every
// few seconds: the back end's answer takes a while and the devices rarely change.
import { useCallback, useMemo, useRef, useState } from 'react';
import { App } from '../bridge.js';
import { errorMessage } from '../errors.js';

export const DEVICE_REFRESH_MS = 5000;

// Keeps the rows that have the fields the menu shows; everything becomes text.
function asDevices(value) {
  if (!Array.isArray(value)) return [];
  return value
    .filter((device) => device && typeof device === 'object' && device.id != null)
    .map((device) => ({
      id: String(device.id),
      name: String(device.name ?? device.id),
      platform: String(device.platform ?? ''),
      emulator: device.emulator === true,
    }));
}

// The first device of `devices` whose platform starts with `prefix` ("android",
// "ios"), or null.
export function firstDeviceOf(devices, prefix) {
  return devices.find((device) => device.platform.toLowerCase().startsWith(prefix)) ?? null;
}

export function useDevices() {
  // `loading` while a call is under way; `error` the text of the last failure.
  const [state, setState] = useState({ loading: false, devices: [], error: '' });
  const lastAsked = useRef(null);
  const ticket = useRef(0);
  const latest = useRef(state);
  latest.current = state;

  const refresh = useCallback(() => {
    const time = Date.now();
    if (lastAsked.current !== null && time - lastAsked.current < DEVICE_REFRESH_MS) return;
    lastAsked.current = time;
    const mine = ++ticket.current;
    setState((current) => ({ ...current, loading: true }));
    App.GetDevices().then(
      (list) => {
        if (mine === ticket.current) setState({ loading: false, devices: asDevices(list), error: '' });
      },
      (error) => {
        if (mine === ticket.current) setState({ loading: false, devices: [], error: errorMessage(error) });
      },
    );
  }, []);

  // The devices of the last answer, read at the moment of a click.
  const lastDevices = useCallback(() => latest.current.devices, []);

  return useMemo(() => ({ ...state, refresh, lastDevices }), [state, refresh, lastDevices]);
}
