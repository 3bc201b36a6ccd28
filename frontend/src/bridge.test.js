import { describe, expect, it, vi } from 'vitest';
import { App, EventsOn, HELD_EVENT_LIMIT } from './bridge.js';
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

  it('keeps only the newest events once a name holds more than its limit', () => {
    const items = [];
    for (let i = 0; i < HELD_EVENT_LIMIT + 5000; i++) items.push({ k: 'e', n: 'flood', d: [i] });
    transport.deliver(items);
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
