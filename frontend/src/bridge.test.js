import { describe, expect, it, vi } from 'vitest';
import { App, EventsOn, HELD_EVENT_LIMIT, SLICE_MS } from './bridge.js';
import { OPERATIONS } from './operations.js';

const transport = window.__ketrilTransport;
const lastCall = () => transport.sent[transport.sent.length - 1];

describe('bridge calls', () => {
  it('offers exactly the operations of the list, each once, and nothing else', () => {
    expect(new Set(OPERATIONS).size).toBe(OPERATIONS.length);
    expect(Object.keys(App)).toEqual([...OPERATIONS]);
    for (const name of ['BuildRelease', 'startup', 'then', 'toString']) expect(Object.hasOwn(App, name), name).toBe(false);
    expect(App.NoSuchOperation).toBeUndefined();
    const before = transport.sent.length;
    expect(() => App.NoSuchOperation('x')).toThrow(TypeError);
    expect(transport.sent.length).toBe(before);
  });

  it('sends each call as {id, op, args} with a fresh positive id', () => {
    App.PubGet('/home/me/app');
    const first = lastCall();
    App.RunDebug('', 'apk');
    const second = lastCall();
    expect(first).toEqual({ id: first.id, op: 'PubGet', args: ['/home/me/app'] });
    expect(second).toMatchObject({ op: 'RunDebug', args: ['', 'apk'] });
    expect(first.id).toBeGreaterThan(0);
    expect(second.id).not.toBe(first.id);
  });

  it('gives a page loaded again ids of its own, so replies meant for the page before settle nothing', async () => {
    App.ListDevices();
    const old = lastCall().id;
    const receiver = transport.receiver;
    vi.resetModules();
    vi.setSystemTime(Date.now() + 1);
    try {
      const reloaded = await import('./bridge.js'); // takes over the transport, as a new page would
      const call = reloaded.App.GetFlutterVersion();
      const fresh = lastCall().id;
      expect(fresh).toBeGreaterThan(old);
      let settled = false;
      call.then(() => (settled = true));
      transport.deliver([{ k: 'r', id: old, ok: true, v: 'for the old page' }]);
      await Promise.resolve();
      expect(settled).toBe(false);
      transport.deliver([{ k: 'r', id: fresh, ok: true, v: 'Flutter 3.24.0' }]);
      await expect(call).resolves.toBe('Flutter 3.24.0');
    } finally {
      transport.receiver = receiver; // the rest of the tests use the first page's bridge
      vi.useRealTimers();
    }
  });

  it('settles each call by its own id, whatever order the replies come in', async () => {
    const none = App.ListDevices();
    const nothing = App.OpenFolder();
    const text = App.GetFlutterVersion();
    const failed = App.DeleteItem('/x');
    const [a, b, c, d] = transport.sent.slice(-4).map((call) => call.id);
    transport.deliver([
      { k: 'r', id: d, ok: false, err: 'No such file or directory' },
      { k: 'r', id: c, ok: true, v: 'Flutter 3.24.0' },
      { k: 'r', id: b, ok: true, v: null },
      { k: 'r', id: a, ok: true },
      { k: 'r', id: a, ok: false, err: 'a second reply is ignored' },
    ]);
    await expect(none).resolves.toBeUndefined();
    await expect(nothing).resolves.toBeNull();
    await expect(text).resolves.toBe('Flutter 3.24.0');
    const error = await failed.catch((e) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe('No such file or directory');
    expect(String(error)).toBe('No such file or directory');
  });

  it('delivers the events queued before a reply before the call resolves', async () => {
    const seen = [];
    const off = EventsOn('terminal_log', (text) => seen.push(text));
    const call = App.ExecuteCommand('ls');
    const { id } = lastCall();
    transport.deliver([
      { k: 'e', n: 'terminal_log', d: ['ls\n'] },
      { k: 'e', n: 'terminal_log', d: ['a.txt\n'] },
      { k: 'r', id, ok: true },
    ]);
    const atResolve = await call.then(() => [...seen]);
    expect(atResolve).toEqual(['ls\n', 'a.txt\n']);
    off();
  });
});

describe('bridge events', () => {
  it('holds events of a name until its first listener subscribes, then keeps order', () => {
    transport.emit('held_test', 'one');
    transport.emit('other_name', 'x');
    transport.emit('held_test', 'two');
    const seen = [];
    const off = EventsOn('held_test', (...data) => seen.push(data));
    expect(seen).toEqual([['one'], ['two']]);
    transport.emit('held_test', 'three', true);
    expect(seen).toEqual([['one'], ['two'], ['three', true]]);

    off();
    transport.emit('held_test', 'four');
    expect(seen).toHaveLength(3);
    const again = [];
    EventsOn('held_test', (text) => again.push(text))();
    expect(again).toEqual(['four']);
  });

  it('keeps only the newest events once a name holds more than its limit', async () => {
    const items = [];
    for (let i = 0; i < HELD_EVENT_LIMIT + 5000; i++) items.push({ k: 'e', n: 'flood', d: [i] });
    // A batch this long is handed over in slices; the promise says when it is through.
    await transport.receiver(items);
    const seen = [];
    EventsOn('flood', (i) => seen.push(i))();
    expect(seen).toHaveLength(HELD_EVENT_LIMIT);
    expect(seen[0]).toBe(5000);
    expect(seen[seen.length - 1]).toBe(HELD_EVENT_LIMIT + 4999);
  });

  it('goes on with the batch when a listener throws', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen = [];
    const offBad = EventsOn('mixed', () => {
      throw new Error('listener bug');
    });
    const offGood = EventsOn('mixed', (text) => seen.push(text));
    transport.deliver([
      { k: 'e', n: 'mixed', d: ['a'] },
      { k: 'e', n: 'mixed', d: ['b'] },
    ]);
    expect(seen).toEqual(['a', 'b']);
    offBad();
    offGood();
    spy.mockRestore();
  });
});

describe('bridge batches', () => {
  const events = (name, from, count) =>
    Array.from({ length: count }, (_, i) => ({ k: 'e', n: name, d: [from + i] }));

  it('hands a batch of quick listeners over at once, and says so to the host', () => {
    const seen = [];
    const off = EventsOn('quick', (i) => seen.push(i));
    expect(transport.receiver(events('quick', 0, 50))).toBeUndefined();
    expect(seen).toHaveLength(50);
    off();
  });

  it('hands a long batch over in slices, a later batch and its replies waiting behind it', async () => {
    // A clock that only the listeners move: each item costs a third of a slice.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const seen = [];
    const off = EventsOn('slow', (i) => {
      clock += SLICE_MS / 3;
      seen.push(i);
    });
    try {
      const call = App.GetExtensions();
      const { id } = lastCall();
      const first = transport.receiver(events('slow', 0, 10));
      // The first slice ends when its time is up; the rest comes in later tasks, so
      // the page's input is handled in between.
      expect(seen).toEqual([0, 1, 2]);
      expect(first).toBeInstanceOf(Promise);
      const resolvedAt = call.then(() => seen.length);
      const second = transport.receiver([...events('slow', 10, 2), { k: 'r', id, ok: true, v: [] }]);
      expect(second).toBeInstanceOf(Promise);
      expect(seen).toEqual([0, 1, 2]);
      const order = [];
      await Promise.all([first.then(() => order.push('first')), second.then(() => order.push('second'))]);
      expect(order).toEqual(['first', 'second']);
      expect(seen).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
      // The reply settled its call only after the events queued before it.
      expect(await resolvedAt).toBe(12);
      // With the backlog gone, a quick batch is handed over at once again.
      clock = 1000;
      off();
      expect(transport.receiver(events('slow', 12, 1))).toBeUndefined();
    } finally {
      now.mockRestore();
    }
  });
});

describe('bridge without a host', () => {
  it('rejects calls with a clear message instead of leaving them pending', async () => {
    vi.resetModules();
    const saved = window.__ketrilTransport;
    delete window.__ketrilTransport;
    try {
      const fresh = await import('./bridge.js');
      await expect(fresh.App.GetExtensions()).rejects.toThrow(/bridge unavailable/);
      expect(typeof fresh.EventsOn('terminal_log', () => {})).toBe('function');
    } finally {
      window.__ketrilTransport = saved;
    }
  });
});
