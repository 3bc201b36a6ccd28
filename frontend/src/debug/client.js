// A client of one debug adapter session over the bridge. The Debug Adapter Protocol is
// not JSON-RPC: every message carries its own `seq`, a response names the request it
// answers by `request_seq`, and the adapter may send requests of its own (reverse
// requests). The back end frames and unframes the messages; the page sees whole bodies
// as text ("debug_adapter_message" [session, text]) and sends them as text
// (SendToDebugAdapter(session, text)).
//
// The protocol's published types describe the messages; they are imported for the
// documentation only, so nothing of that package is bundled.
/** @typedef {import('@vscode/debugprotocol').DebugProtocol.ProtocolMessage} ProtocolMessage */
/** @typedef {import('@vscode/debugprotocol').DebugProtocol.Response} Response */
/** @typedef {import('@vscode/debugprotocol').DebugProtocol.Event} DebugEvent */

// How long a request waits for its response; past it the request fails, so that no
// button or state waits on an adapter that answers nothing.
export const REQUEST_TIMEOUT_MS = 10000;

export class DebugRequestError extends Error {
  constructor(message, command) {
    super(message);
    this.name = 'DebugRequestError';
    this.command = command;
  }

  toString() {
    return this.message;
  }
}

// The words of a failed response: its formatted error when it has one, else its message.
function failureText(response) {
  const format = response.body?.error?.format;
  if (typeof format === 'string' && format !== '') {
    const variables = response.body.error.variables ?? {};
    return format.replace(/\{(\w+)\}/g, (whole, name) => (name in variables ? String(variables[name]) : whole));
  }
  return String(response.message || `${response.command} failed`);
}

// `transport`: { on(name, callback) -> off, send(session, text) -> Promise }.
export function createDebugClient(session, { on, send, timeoutMs = REQUEST_TIMEOUT_MS }) {
  let seq = 1;
  let closed = false;
  const pending = new Map(); // seq -> { command, resolve, reject, timer }
  const eventListeners = new Set();
  const errorListeners = new Set();

  const fail = (text) => {
    for (const listener of [...errorListeners]) listener(text);
  };

  const write = (message) => {
    const body = { ...message, seq: seq++ };
    return Promise.resolve(send(session, JSON.stringify(body))).then(() => body);
  };

  // Requests from the adapter: this page runs nothing in a terminal of the adapter's
  // choosing and starts no second session, so every one is refused with a reason.
  const refuse = (request) => {
    write({
      type: 'response',
      request_seq: request.seq,
      success: false,
      command: request.command,
      message: `The page does not support the request "${request.command}".`,
    }).catch(() => {});
  };

  const receive = (message) => {
    if (message.type === 'response') {
      const call = pending.get(message.request_seq);
      if (!call) return;
      pending.delete(message.request_seq);
      clearTimeout(call.timer);
      if (message.success) call.resolve(message.body ?? {});
      else call.reject(new DebugRequestError(failureText(message), call.command));
    } else if (message.type === 'event') {
      for (const listener of [...eventListeners]) {
        try {
          listener(String(message.event), message.body ?? {});
        } catch (error) {
          console.error('debug event listener failed', error);
        }
      }
    } else if (message.type === 'request') {
      refuse(message);
    }
  };

  const off = on('debug_adapter_message', (from, text) => {
    if (closed || from !== session) return;
    let message;
    try {
      message = JSON.parse(String(text));
    } catch (error) {
      fail(`The debug adapter sent a message that is not JSON: ${error.message}`);
      return;
    }
    if (!message || typeof message !== 'object') {
      fail('The debug adapter sent a message that is not an object.');
      return;
    }
    receive(message);
  });

  return {
    session,

    // Sends the request `command` and resolves with its response's body; a failed
    // response, a refused write or no answer within the time limit rejects.
    request(command, args, { timeout = timeoutMs } = {}) {
      if (closed) return Promise.reject(new DebugRequestError('The debug session has ended.', command));
      return new Promise((resolve, reject) => {
        const message = { type: 'request', command };
        if (args !== undefined) message.arguments = args;
        const id = seq;
        const timer = setTimeout(() => {
          if (!pending.delete(id)) return;
          reject(new DebugRequestError(`The debug adapter did not answer "${command}" within ${Math.round(timeout / 1000)} s.`, command));
        }, timeout);
        pending.set(id, { command, resolve, reject, timer });
        write(message).catch((error) => {
          if (!pending.delete(id)) return;
          clearTimeout(timer);
          reject(new DebugRequestError(error?.message ?? String(error), command));
        });
      });
    },

    // Calls `listener(event, body)` for each event; returns the function that stops it.
    onEvent(listener) {
      eventListeners.add(listener);
      return () => eventListeners.delete(listener);
    },

    // Calls `listener(text)` for each message that could not be read.
    onError(listener) {
      errorListeners.add(listener);
      return () => errorListeners.delete(listener);
    },

    get closed() {
      return closed;
    },

    // Stops listening; the requests still waiting fail at once.
    dispose() {
      if (closed) return;
      closed = true;
      off?.();
      for (const [id, call] of pending) {
        clearTimeout(call.timer);
        call.reject(new DebugRequestError('The debug session has ended.', call.command));
        pending.delete(id);
      }
      eventListeners.clear();
      errorListeners.clear();
    },
  };
}
