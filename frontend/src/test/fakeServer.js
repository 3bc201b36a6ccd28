// A language server as the page's tests see it: what the page sent to a server id
// (parsed), and a way to send the page messages from it, through the fake transport.
import { waitFor } from '@testing-library/react';
import { expect } from 'vitest';

const transport = window.__ketrilTransport;

export function fakeServer(server) {
  return {
    server,
    // Every message sent to this server so far.
    sent: () =>
      transport
        .calls('SendToLanguageServer')
        .filter(([id]) => id === server)
        .map(([, text]) => JSON.parse(text)),
    send(message) {
      transport.emit('language_server_message', server, typeof message === 'string' ? message : JSON.stringify({ jsonrpc: '2.0', ...message }));
    },
    // Waits for the request `method` (the `nth` of them) and returns it.
    async request(method, nth = 0) {
      let found;
      await waitFor(() => {
        found = this.sent().filter((message) => message.method === method && message.id !== undefined)[nth];
        expect(found).toBeDefined();
      });
      return found;
    },
    async notification(method, nth = 0) {
      let found;
      await waitFor(() => {
        found = this.sent().filter((message) => message.method === method && message.id === undefined)[nth];
        expect(found).toBeDefined();
      });
      return found;
    },
    // Answers the request `method` with `result`.
    async answer(method, result, nth = 0) {
      const request = await this.request(method, nth);
      this.send({ id: request.id, result });
      return request;
    },
  };
}

export function acceptServerMessages() {
  transport.handle('SendToLanguageServer', () => undefined);
}
