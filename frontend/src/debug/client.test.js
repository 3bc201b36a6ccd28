import { describe, expect, it, vi } from 'vitest';
import { createDebugClient } from './client.js';

// A transport of plain functions: what the client wrote, and a way to hand it messages.
function pipe() {
  let receive = null;
  const written = [];
  return {
    written,
    on: (name, callback) => {
      receive = callback;
      return () => {
        receive = null;
      };
    },
    send: (session, text) => {
      written.push(JSON.parse(text));
      return Promise.resolve();
    },
    deliver: (session, message) => receive?.(session, typeof message === 'string' ? message : JSON.stringify(message)),
  };
}

describe('the debug adapter client', () => {
  it('numbers its messages, settles each request by request_seq and hands over events', async () => {
    const transport = pipe();
    const client = createDebugClient('s1', transport);
    const events = [];
    client.onEvent((event, body) => events.push([event, body]));
    const first = client.request('initialize', { clientID: 'ketril' });
    const second = client.request('threads');
    await Promise.resolve();
    expect(transport.written.map((message) => [message.seq, message.type, message.command])).toEqual([
      [1, 'request', 'initialize'],
      [2, 'request', 'threads'],
    ]);
    // Answers out of order, one for another session (ignored) and an event between them.
    transport.deliver('other', { seq: 1, type: 'response', request_seq: 2, success: true, body: { threads: ['wrong'] } });
    transport.deliver('s1', { seq: 1, type: 'response', request_seq: 2, success: true, body: { threads: [{ id: 1 }] } });
    transport.deliver('s1', { seq: 2, type: 'event', event: 'output', body: { output: 'hi' } });
    transport.deliver('s1', { seq: 3, type: 'response', request_seq: 1, success: false, command: 'initialize', message: 'fallback', body: { error: { format: 'No {what} here', variables: { what: 'SDK' } } } });
    await expect(second).resolves.toEqual({ threads: [{ id: 1 }] });
    await expect(first).rejects.toThrow('No SDK here');
    expect(events).toEqual([['output', { output: 'hi' }]]);
  });

  it('refuses the requests of the adapter, and reports a message that is not JSON and goes on', async () => {
    const transport = pipe();
    const client = createDebugClient('s1', transport);
    const errors = [];
    client.onError((text) => errors.push(text));
    transport.deliver('s1', { seq: 7, type: 'request', command: 'runInTerminal', arguments: { args: ['rm'] } });
    transport.deliver('s1', '{not json');
    const pending = client.request('threads');
    await Promise.resolve();
    transport.deliver('s1', { seq: 8, type: 'response', request_seq: 2, success: true });
    await expect(pending).resolves.toEqual({});
    expect(transport.written[0]).toMatchObject({ seq: 1, type: 'response', request_seq: 7, command: 'runInTerminal', success: false });
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/not JSON/);
  });

  it('fails a request nobody answers in time, ignores its late answer, and fails the rest on dispose', async () => {
    vi.useFakeTimers();
    try {
      const transport = pipe();
      const client = createDebugClient('s1', transport, { timeoutMs: 10000 });
      const slow = client.request('launch', {});
      const caught = slow.catch((error) => error.message);
      await vi.advanceTimersByTimeAsync(10000);
      expect(await caught).toMatch(/did not answer "launch" within 10 s/);
      transport.deliver('s1', { seq: 1, type: 'response', request_seq: 1, success: true });
      const waiting = client.request('threads');
      client.dispose();
      await expect(waiting).rejects.toThrow('ended');
      await expect(client.request('threads')).rejects.toThrow('ended');
    } finally {
      vi.useRealTimers();
    }
  });
});
