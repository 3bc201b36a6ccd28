// A stand-in for the host's injected transport, installed on window before the
// bridge module loads, so tests run the real bridge against it.
//
// Calls are recorded as { id, op, args }. An operation with a handler is answered
// asynchronously, as the host would: the handler's return value resolves the call
// and an Error it throws rejects it. Calls without a handler stay pending until the
// test delivers a reply itself.
export function createFakeTransport() {
  const fake = {
    sent: [],
    handlers: new Map(),
    receiver: null,
    heldBatches: [],

    send(text) {
      const call = JSON.parse(text);
      fake.sent.push(call);
      if (!fake.handlers.has(call.op)) return;
      const handler = fake.handlers.get(call.op);
      setTimeout(() => {
        let item;
        try {
          const value = typeof handler === 'function' ? handler(...call.args) : handler;
          item = value === undefined ? { k: 'r', id: call.id, ok: true } : { k: 'r', id: call.id, ok: true, v: value };
        } catch (error) {
          item = { k: 'r', id: call.id, ok: false, err: error.message };
        }
        fake.deliver([item]);
      }, 0);
    },

    // Like the injected script: batches that arrive before a receiver are held.
    setReceiver(fn) {
      fake.receiver = fn;
      const batches = fake.heldBatches;
      fake.heldBatches = [];
      for (const batch of batches) fn(batch);
    },

    deliver(items) {
      if (fake.receiver) fake.receiver(items);
      else fake.heldBatches.push(items);
    },

    emit(name, ...data) {
      fake.deliver([{ k: 'e', n: name, d: data }]);
    },

    handle(op, handler) {
      fake.handlers.set(op, handler);
    },

    // The argument lists of every call of `op`, in order.
    calls(op) {
      return fake.sent.filter((call) => call.op === op).map((call) => call.args);
    },

    reset() {
      fake.sent = [];
      fake.handlers.clear();
    },
  };
  return fake;
}
