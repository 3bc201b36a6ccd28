// The page cannot reach the network, and no inspector can be switched on from outside:
// a real HTTP server on loopback must see no request from the real window.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Workbench, binary, endProcessTree, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

// A loopback HTTP server that records every request and WebSocket upgrade it sees.
async function recordingServer() {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push(`${request.method} ${request.url}`);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.end('reached');
  });
  server.on('upgrade', (request, socket) => {
    seen.push(`UPGRADE ${request.url}`);
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { seen, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Tries every way a page has to send a request, and says how each one ended.
const attempts = `
  const base = arguments[0];
  const done = arguments[arguments.length - 1];
  const outcome = (promise) => promise.then((value) => String(value), (error) => 'rejected: ' + error.name);
  Promise.all([
    outcome(fetch(base + '/fetch').then((response) => 'status ' + response.status)),
    outcome(new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open('GET', base + '/xhr');
      request.onload = () => resolve('status ' + request.status);
      request.onerror = () => resolve('error');
      request.send();
    })),
    outcome(new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve('loaded');
      image.onerror = () => resolve('error');
      image.src = base + '/image.png';
    })),
    outcome(new Promise((resolve) => {
      const socket = new WebSocket(base.replace('http:', 'ws:') + '/socket');
      socket.onopen = () => resolve('open');
      socket.onerror = () => resolve('error');
    })),
    outcome(Promise.resolve().then(() => (navigator.sendBeacon(base + '/beacon', 'x') ? 'queued' : 'refused'))),
  ]).then(([fetched, xhr, image, socket, beacon]) => done({ fetched, xhr, image, socket, beacon }));
`;

async function assertNothingLeaves(env) {
  const server = await recordingServer();
  const workbench = await Workbench.launch(display.display, { env });
  try {
    const outcome = await workbench.request('POST', workbench.sessionPath('/execute/async'), {
      script: attempts,
      args: [server.base],
    });
    assert.match(outcome.fetched, /^rejected: /, JSON.stringify(outcome));
    assert.equal(outcome.xhr, 'error', JSON.stringify(outcome));
    assert.equal(outcome.image, 'error', JSON.stringify(outcome));
    assert.match(outcome.socket, /^(error|rejected: SecurityError)$/, JSON.stringify(outcome));
    // The page still works after all that: a command goes through the bridge and the
    // shell and comes back. A beacon queued earlier would have gone out by then.
    await workbench.typeCommand('echo still-working');
    await workbench.waitForTerminal('echo still-working\nstill-working\n');
    assert.deepEqual(server.seen, []);
  } finally {
    await workbench.close();
    server.close();
  }
}

test('the page reaches no server outside its own scheme: fetch, XHR, image, WebSocket, beacon', async () => {
  await assertNothingLeaves({});
});

test('the host blocks those requests itself, even with no content security policy', async () => {
  await assertNothingLeaves({ KETRIL_CONTENT_SECURITY_POLICY: '' });
});

test('the page runs under its content security policy: no inline or evaluated script', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    const blocked = await workbench.request('POST', workbench.sessionPath('/execute/async'), {
      script: `
        const done = arguments[arguments.length - 1];
        let evaluated = 'ran';
        try { eval('1'); } catch (error) { evaluated = error.name; }
        document.addEventListener('securitypolicyviolation', (event) => done({ evaluated, directive: event.violatedDirective }));
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true;';
        document.body.appendChild(script);`,
      args: [],
    });
    assert.deepEqual(blocked, { evaluated: 'EvalError', directive: 'script-src' });
    assert.equal(await workbench.execute('return window.__inlineRan === true;'), false);
  } finally {
    await workbench.close();
  }
});

async function listening(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Started directly, not through WebDriver: WebKit runs one inspector server, and the
// HTTP one would take the place of the channel WebDriver drives the window by.
test('an inspector asked for from the environment does not start, unless the test allows it', async () => {
  for (const allow of [false, true]) {
    const home = mkdtempSync(join(tmpdir(), 'ketril-inspector-'));
    const log = join(home, 'requests.txt');
    const port = await freePort();
    const program = spawn(binary, [], {
      stdio: 'ignore',
      env: {
        DISPLAY: display.display,
        HOME: home,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_RUNTIME_DIR: home,
        GSETTINGS_BACKEND: 'memory',
        NO_AT_BRIDGE: '1',
        PATH: '/usr/bin:/bin',
        KETRIL_REQUEST_LOG: log,
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
        ...(allow ? { KETRIL_ALLOW_INSPECTOR: '1' } : {}),
      },
    });
    try {
      if (allow) {
        // The control: the same variable does start an inspector when the test build keeps it.
        await waitFor(() => listening(port), { what: 'the inspector that was allowed' });
      } else {
        // Once the page loads its script, WebKit has long read its environment.
        await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes('.js'), { what: 'the page' });
        assert.equal(await listening(port), false);
      }
    } finally {
      // WebKit's processes write into the home until they are gone.
      await endProcessTree(program);
      rmSync(home, { recursive: true, force: true });
    }
  }
});
