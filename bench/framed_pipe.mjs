// The protocols' framing (a Content-Length header, a blank line, a JSON body) over a child
// process's pipes, for the benches' direct clients of a language server or debug adapter.

// Reads whole messages from `child`'s standard output, each handed to `onMessage` once
// its body is parsed; the returned `write` sends one message to its standard input.
export function framedPipe(child, onMessage) {
  let buffer = Buffer.alloc(0);
  child.stdout.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/Content-Length: *(\d+)/i.exec(buffer.subarray(0, end).toString('ascii'))?.[1]);
      if (buffer.length < end + 4 + length) return;
      const message = JSON.parse(buffer.subarray(end + 4, end + 4 + length).toString('utf8'));
      buffer = buffer.subarray(end + 4 + length);
      onMessage(message);
    }
  });
  return (message) => {
    const body = Buffer.from(JSON.stringify(message), 'utf8');
    child.stdin.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]));
  };
}
