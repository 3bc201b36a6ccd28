// A stand-in for the back end and the host's side of the page channel, so that
// bench/terminal-flood can flood the built page in a browser the way the workbench
// floods it. bench/terminal_flood.mjs serves it ahead of the page's own scripts, after a
// line that sets `window.__floodStandIn` to { command, text, bytes }: when the page runs
// `command`, the output of printing `text` repeatedly up to `bytes` bytes arrives as the
// workbench delivers a shell's flood:
//   - line feeds become CR LF, as the shell's terminal makes them;
//   - "terminal_log" events of up to 256 KiB of text, in batches of up to 2 MiB handed
//     over as JSON text read with JSON.parse, at most 2 batches in flight, each holding
//     its slot until the page has taken it in and drawn a frame;
//   - no more than 4 Mi characters sent and not yet reported shown by the page.
// Every other call is answered at once: list calls with an empty list, the rest with null.
(() => {
  const flood = window.__floodStandIn;
  const EVENT_CHARS = 256 * 1024;
  const BATCH_CHARS = 2 * 1024 * 1024;
  const IN_FLIGHT = 2;
  const MOST_UNSHOWN = 4 * 1024 * 1024;

  // The output is periodic: one period of lines, repeated, cut at the flood's end.
  const line = `${flood.text}\r\n`;
  const period = line.repeat(Math.ceil((EVENT_CHARS + line.length) / line.length));
  const rawLine = flood.text.length + 1; // the line as printed, before the CR is added
  let printed = 0; // bytes of the program's output made into events
  let sent = 0; // characters sent in events
  let shown = 0; // characters the page has reported shown
  let flooding = false;
  let inFlight = 0;
  let receiver = null;
  const queue = []; // JSON texts of items not yet sent

  const nextFrame = () => new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });

  const event = (name, ...data) => JSON.stringify({ k: 'e', n: name, d: data });

  // The next event's text: whole lines of the period from where the output stands.
  function nextOutput() {
    const left = flood.bytes - printed;
    const lines = Math.min(Math.floor(EVENT_CHARS / line.length), Math.ceil(left / rawLine));
    let text = period.slice(0, lines * line.length);
    let bytes = lines * rawLine;
    if (bytes > left) {
      // The last line is cut short, without its line end.
      text = text.slice(0, text.length - line.length) + flood.text.slice(0, rawLine - (bytes - left));
      bytes = left;
    }
    printed += bytes;
    return text;
  }

  function pump() {
    while (flooding && printed < flood.bytes && sent - shown < MOST_UNSHOWN) {
      const text = nextOutput();
      sent += text.length;
      queue.push(event('terminal_log', text));
    }
    while (receiver && inFlight < IN_FLIGHT && queue.length > 0) {
      let size = 0;
      const items = [];
      while (queue.length > 0 && (items.length === 0 || size + queue[0].length <= BATCH_CHARS)) {
        size += queue[0].length;
        items.push(queue.shift());
      }
      inFlight += 1;
      const batch = `[${items.join(',')}]`;
      setTimeout(() => {
        const handled = receiver(JSON.parse(batch));
        Promise.resolve(handled).then(nextFrame).finally(() => {
          inFlight -= 1;
          pump();
        });
      }, 0);
    }
  }

  function reply(id, value) {
    queue.push(JSON.stringify({ k: 'r', id, ok: true, v: value }));
    pump();
  }

  const lists = new Set(['GetCommandHistory', 'GetExtensions', 'GetDevices', 'GetEmulators']);
  window.__ketrilTransport = {
    setReceiver(callback) {
      receiver = callback;
      pump();
    },
    send(text) {
      const { id, op, args } = JSON.parse(text);
      if (op === 'TerminalConsumed') {
        const total = Number(args[0]);
        // A report of 0 is a page that counts afresh.
        if (total === 0) shown = sent;
        else shown = Math.max(shown, total);
      }
      if (op === 'ExecuteCommand' && args[0] === flood.command) {
        queue.push(event('terminal_command_start', flood.command));
        flooding = true;
      }
      reply(id, lists.has(op) ? [] : null);
    },
  };
})();
