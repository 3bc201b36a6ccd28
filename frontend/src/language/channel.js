// The message layer between the page and one language server: a reader and a writer
// over the bridge, and the JSON-RPC connection the protocol's own package builds on
// them. The back end frames and unframes the messages; the page sees whole message
// bodies as text ("language_server_message" [server, text]) and sends them as text
// (SendToLanguageServer(server, text)).
import { AbstractMessageReader, AbstractMessageWriter, createMessageConnection } from 'vscode-jsonrpc/browser';
import { parseMessage } from './slicedParse.js';

// Reads the messages of the server `server` from the event source `on(name, callback)`
// (the bridge's EventsOn). A body that is not JSON is reported as an error of the
// reader and skipped; the messages after it still arrive. A large message is parsed in
// slices (slicedParse.js); the messages after it wait for it, so the order holds.
export class BridgeMessageReader extends AbstractMessageReader {
  constructor(server, on) {
    super();
    this.server = server;
    this.on = on;
    this.off = null;
    this.queue = Promise.resolve();
  }

  listen(callback) {
    this.off?.();
    const deliver = (message) => {
      if (this.off && message && typeof message === 'object') callback(message);
    };
    const refuse = (error) => {
      if (this.off) this.fireError(new Error(`The language server sent a message that is not JSON: ${error.message}`));
    };
    this.off = this.on('language_server_message', (server, text) => {
      if (server !== this.server) return;
      const body = String(text);
      // Each message is handed over after the one before it, a few microtasks later
      // (a small one) or a few tasks later (a large one, parsed in slices).
      this.queue = this.queue
        .then(() => parseMessage(body))
        .then(deliver, refuse)
        .catch((error) => this.fireError(error));
    });
    return { dispose: () => this.dispose() };
  }

  dispose() {
    this.off?.();
    this.off = null;
    super.dispose();
  }
}

// Writes each message as one JSON text through `send(server, text)` (the bridge's
// SendToLanguageServer); the write settles when the back end has queued it, and a
// refusal (a stopped server, a full queue) rejects the request that wrote it.
export class BridgeMessageWriter extends AbstractMessageWriter {
  constructor(server, send) {
    super();
    this.server = server;
    this.send = send;
    this.errorCount = 0;
  }

  write(message) {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(error);
    }
    return Promise.resolve(this.send(this.server, text)).then(
      () => undefined,
      (error) => {
        this.errorCount += 1;
        this.fireError(error, message, this.errorCount);
        throw error;
      },
    );
  }

  end() {}
}

// The JSON-RPC connection to `server`, listening.
export function connectToServer(server, { on, send }) {
  const reader = new BridgeMessageReader(server, on);
  const writer = new BridgeMessageWriter(server, send);
  const connection = createMessageConnection(reader, writer);
  connection.listen();
  return { connection, reader, writer };
}
