// End-to-end harness: a real X server (Xvfb), WebKit's WebDriver, and the test build of
// the workbench, whose window the tests drive like a person would.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Asks an X window to close as a window manager's close button does: a WM_DELETE_WINDOW
// message (Xvfb runs no window manager, and xdotool can only destroy a window outright).
// Sent through libX11 from Python's ctypes (python3 comes with the test packages).
const DELETE_WINDOW = `
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
display = x.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit('cannot open display ' + sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[2])
event.xclient.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
`;

export const binary = process.env.KETRIL_E2E_BINARY ?? new URL('../../build/ketril_e2e', import.meta.url).pathname;

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(check, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// One X server for the whole test file.
export async function startDisplay() {
  for (let number = 90; number < 140; number += 1) {
    if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) continue;
    const server = spawn('Xvfb', [`:${number}`, '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    try {
      await waitFor(() => existsSync(`/tmp/.X11-unix/X${number}`), { timeout: 5000, what: 'Xvfb' });
    } catch {
      server.kill();
      continue;
    }
    return { display: `:${number}`, stop: () => server.kill() };
  }
  throw new Error('no free X display');
}

// A folder with stand-in `flutter` and `dart` programs that print how they were called.
export function standInTools(folder, version = 'Flutter 3.24.0 • channel stable • https://example.invalid\nTools • Dart 3.5.0\n') {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'version.txt'), version);
  const flutter = `#!/bin/sh\nif [ "$1" = "--version" ]; then cat '${join(folder, 'version.txt')}'; exit 0; fi\necho "[flutter] $* @ $PWD"\n`;
  writeFileSync(join(folder, 'flutter'), flutter);
  writeFileSync(join(folder, 'dart'), '#!/bin/sh\necho "[dart] $* @ $PWD"\n');
  chmodSync(join(folder, 'flutter'), 0o755);
  chmodSync(join(folder, 'dart'), 0o755);
  return folder;
}

// A running workbench in a fresh home folder, driven through WebDriver.
export class Workbench {
  static async launch(display, { tools = true, dialogAnswers = [], env = {}, waitForShell = true } = {}) {
    const home = mkdtempSync(join(tmpdir(), 'ketril-e2e-'));
    const script = join(home, 'dialogs.txt');
    writeFileSync(script, dialogAnswers.map((answer) => `${answer}\n`).join(''));
    const searchPath = tools ? `${standInTools(join(home, 'tools'))}:/usr/bin:/bin` : '/usr/bin:/bin';
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: {
        DISPLAY: display,
        HOME: home,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_RUNTIME_DIR: home,
        GSETTINGS_BACKEND: 'memory',
        NO_AT_BRIDGE: '1',
        PATH: searchPath,
        KETRIL_DIALOG_SCRIPT: script,
        ...env,
      },
    });
    let driverErrors = '';
    driver.stderr.on('data', (chunk) => {
      driverErrors += chunk;
    });
    const workbench = new Workbench(`http://127.0.0.1:${port}`, driver, home, script);
    workbench.display = display;
    try {
      await waitFor(async () => {
        try {
          return (await fetch(`${workbench.base}/status`)).ok;
        } catch {
          return false;
        }
      }, { what: 'WebKitWebDriver' });
      const session = await workbench.request('POST', '/session', {
        // "--automation" asks the test build to keep the channel WebDriver reaches it by.
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
      });
      workbench.session = session.sessionId;
      if (waitForShell) await workbench.waitForTerminal('[KETRIL SHELL READY]');
    } catch (error) {
      await workbench.close();
      throw new Error(`${error.message}\n${driverErrors}`);
    }
    return workbench;
  }

  constructor(base, driver, home, script) {
    this.base = base;
    this.driver = driver;
    this.attachedDrivers = [];
    this.home = home;
    this.dialogScript = script;
  }

  async request(method, path, body) {
    // No driver call takes long: one that does has hung, and says so well before the
    // HTTP client's own five-minute limit.
    const response = await fetch(`${this.base}${path}`, {
      method,
      signal: AbortSignal.timeout(90000),
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  sessionPath(path) {
    return `/session/${this.session}${path}`;
  }

  async execute(script, ...args) {
    return this.request('POST', this.sessionPath('/execute/sync'), { script, args });
  }

  async find(selector) {
    const found = await this.request('POST', this.sessionPath('/element'), { using: 'css selector', value: selector });
    return found[ELEMENT];
  }

  async findByXPath(xpath) {
    const found = await this.request('POST', this.sessionPath('/element'), { using: 'xpath', value: xpath });
    return found[ELEMENT];
  }

  async click(element) {
    await this.request('POST', this.sessionPath(`/element/${element}/click`), {});
  }

  async type(element, text) {
    await this.request('POST', this.sessionPath(`/element/${element}/value`), { text });
  }

  // Presses the keys together, in order, and lets them go in reverse: a chord such as
  // Ctrl+S, or one key. Values are characters or WebDriver's key codes.
  async keys(...values) {
    const actions = [];
    for (const value of values) actions.push({ type: 'keyDown', value });
    for (const value of values.slice().reverse()) actions.push({ type: 'keyUp', value });
    await this.request('POST', this.sessionPath('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async hover(element) {
    await this.request('POST', this.sessionPath('/actions'), {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 }] }],
    });
  }

  // Opens a top-bar menu by resting the pointer on it, then clicks one of its entries.
  async menu(label, entry) {
    const menu = await this.findByXPath(`//div[contains(@class,'menu')][span[normalize-space()='${label}']]`);
    await this.hover(menu);
    const item = await this.findByXPath(
      `//div[contains(@class,'menu')][span[normalize-space()='${label}']]//p[normalize-space()='${entry}']`,
    );
    // The list drops down once the page has handled the pointer's arrival, which on a
    // busy machine can come after the driver's next request: wait until it shows.
    await waitFor(async () => this.request('GET', this.sessionPath(`/element/${item}/displayed`)), {
      what: `the ${label} menu's entry ${entry}`,
    });
    await this.click(item);
  }

  async terminalText() {
    return this.execute('return window.__ketrilTerminal ? window.__ketrilTerminal.text() : "";');
  }

  async waitForTerminal(needle, timeout = 15000) {
    let text = '';
    try {
      return await waitFor(async () => {
        text = await this.terminalText();
        return text.includes(needle) ? text : false;
      }, { timeout, what: JSON.stringify(needle) });
    } catch (error) {
      throw new Error(`${error.message}; terminal was:\n${text}`);
    }
  }

  async typeCommand(command) {
    const input = await this.find('input.term-input');
    await this.click(input);
    await this.type(input, `${command}\uE007`);
  }

  // The workbench program that the first driver started.
  programPid() {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (parent === this.driver.pid && name.startsWith('ketril')) return Number(entry);
      } catch {
        // The process ended meanwhile.
      }
    }
    throw new Error('the workbench process was not found under WebDriver');
  }

  // WebKit ends the driver's session when the page's process dies. A second driver
  // connects to the same program, through the inspector server the first one gave it,
  // and drives it from then on.
  async reattach() {
    // The first driver no longer ends the program with its session: close() does.
    this.program = this.programPid();
    const environment = readFileSync(`/proc/${this.program}/environ`, 'utf8').split('\0');
    const target = environment.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1];
    if (!target) throw new Error('the workbench has no inspector server to reach it by');
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${target}`], {
      stdio: 'ignore',
      env: { ...process.env, DISPLAY: this.display },
    });
    this.attachedDrivers.push(driver);
    this.base = `http://127.0.0.1:${port}`;
    await waitFor(async () => {
      try {
        return (await fetch(`${this.base}/status`)).ok;
      } catch {
        return false;
      }
    }, { what: 'the second WebKitWebDriver' });
    this.session = (await this.request('POST', '/session', { capabilities: { alwaysMatch: {} } })).sessionId;
  }

  // Asks the workbench's window to close, as its close button would.
  requestWindowClose() {
    const env = { ...process.env, DISPLAY: this.display };
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^KETRIL UNIVERSAL BUILDER$'], {
      env,
      encoding: 'utf8',
    });
    const windows = found.stdout.split('\n').filter(Boolean);
    if (windows.length !== 1) throw new Error(`expected one workbench window, found ${JSON.stringify(windows)} ${found.stderr}`);
    const sent = spawnSync('python3', ['-c', DELETE_WINDOW, this.display, windows[0]], { env, encoding: 'utf8' });
    if (sent.status !== 0) throw new Error(`the close request was not sent: ${sent.stderr}`);
  }

  async screenshot(file) {
    const png = await this.request('GET', this.sessionPath('/screenshot'));
    writeFileSync(file, Buffer.from(png, 'base64'));
  }

  async close() {
    if (this.session) {
      try {
        await this.request('DELETE', this.sessionPath(''));
      } catch {
        // The window may be gone already.
      }
    }
    // The program and WebKit's network process may still be writing into its home (its
    // settings, the shell's last output, the site storage) while they shut down: wait a
    // moment for the driver, then remove the whole folder again for as long as it is
    // refilled as it is emptied (rmSync's own retries only retry the last rmdir).
    for (const driver of this.attachedDrivers) driver.kill();
    if (this.program) {
      try {
        process.kill(this.program, 'SIGKILL');
      } catch {
        // It ended already.
      }
    }
    const exited = this.driver.exitCode !== null || this.driver.signalCode !== null
      ? Promise.resolve()
      : new Promise((resolve) => this.driver.once('exit', resolve));
    this.driver.kill();
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000).unref())]);
    for (let attempt = 1; ; attempt += 1) {
      try {
        rmSync(this.home, { recursive: true, force: true });
        break;
      } catch (error) {
        if (error.code !== 'ENOTEMPTY' || attempt === 50) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }
}
