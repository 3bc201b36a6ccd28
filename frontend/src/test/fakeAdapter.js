// A debug adapter as the page's tests see it: what the page sent to a session (parsed),
// and a way to answer its requests and send it events, through the fake transport.
import { waitFor } from '@testing-library/react';
import { expect } from 'vitest';

const transport = window.__ketrilTransport;

export function fakeAdapter(session) {
  let seq = 1000;
  const adapter = {
    session,
    sent: () =>
      transport
        .calls('SendToDebugAdapter')
        .filter(([id]) => id === session)
        .map(([, text]) => JSON.parse(text)),
    requests: (command) => adapter.sent().filter((message) => message.type === 'request' && message.command === command),
    send(message) {
      transport.emit('debug_adapter_message', session, typeof message === 'string' ? message : JSON.stringify({ seq: seq++, ...message }));
    },
    event(event, body = {}) {
      adapter.send({ type: 'event', event, body });
    },
    // Waits for the `nth` request `command` and returns it.
    async request(command, nth = 0) {
      let found;
      await waitFor(() => {
        found = adapter.requests(command)[nth];
        expect(found).toBeDefined();
      });
      return found;
    },
    // Answers the `nth` request `command` with `body` (or a failure with `message`).
    async answer(command, body = {}, nth = 0, { message } = {}) {
      const request = await adapter.request(command, nth);
      adapter.send({ type: 'response', request_seq: request.seq, command, success: message === undefined, ...(message === undefined ? { body } : { message }) });
      return request;
    },
  };
  return adapter;
}

// Answers the calls of a debug session's start: the session `session` on StartDebugSession.
export function handleDebugCalls({ session = 's1', launch = { program: 'lib/main.dart' }, devices = { devices: [], emulators: [] } } = {}) {
  transport.handle('StartDebugSession', () => ({ session, language: 'dart', rootPath: '/p', launch, adapterID: 'dart' }));
  transport.handle('GetDebugAdapters', { debugAdapters: [{ language: 'dart', fileExtensions: ['.dart'] }, { language: 'python', fileExtensions: ['.py'] }], settingsError: null });
  transport.handle('SendToDebugAdapter', () => undefined);
  transport.handle('StopDebugSession', () => undefined);
  transport.handle('SetDebugDevice', () => undefined);
  transport.handle('GetDaemonDevices', () => devices);
  transport.handle('LaunchEmulator', () => undefined);
  transport.handle('OpenWebAddress', () => undefined);
}
