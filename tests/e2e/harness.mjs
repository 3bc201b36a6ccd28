// End-to-end harness: a real X server (Xvfb), WebKit's WebDriver, and the test build of
// the workbench, whose window the tests drive like a person would.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The top-bar menu labelled `label`.
const menuXPath = (label) => `//div[contains(@class,'menu')][span[normalize-space()='${label}']]`;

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

// Waits until `check` gives something truthy, and gives that. The timeout only ends a
// wait for a state that does not come: it is no pace, and on a busy machine every state
// comes later, so it is generous.
export async function waitFor(check, { timeout = 30000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The processes under `root` (its children, theirs, and so on), each as its pid and
// start time, so that a pid the system hands out again later is not taken for it.
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const found = stat(Number(entry));
    if (!found) continue;
    if (!children.has(found.parent)) children.set(found.parent, []);
    children.get(found.parent).push(found);
  }
  const all = [];
  const visit = (pid) => {
    for (const child of children.get(pid) ?? []) {
      all.push(child);
      visit(child.pid);
    }
  };
  visit(root);
  return all;
}

// A process's parent, state and start time from /proc, or null once it is gone.
function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { pid, state: fields[0], parent: Number(fields[1]), started: fields[19] };
  } catch {
    return null;
  }
}

// A process's pid and command line, for a message.
function name({ pid }) {
  try {
    return `${pid} (${readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim()})`;
  } catch {
    return `${pid}`;
  }
}

// Whether `known` (from descendants) still runs; one that has ended but whose parent
// has not collected it yet counts as ended.
function running(known) {
  const now = stat(known.pid);
  return now !== null && now.started === known.started && now.state !== 'Z';
}

// Ends `root` (a ChildProcess) and `processes`, the processes under it, and waits until
// they are all gone, so that nothing writes into a folder about to be removed. They are
// all asked to end at once: a program whose window WebDriver closed does not always end
// by itself. Whatever outlives the wait is killed.
export async function endProcessTree(root, processes = descendants(root.pid)) {
  const ended = () => root.exitCode !== null || root.signalCode !== null;
  const signal = (name) => {
    if (!ended()) root.kill(name);
    for (const left of processes.filter(running)) {
      try {
        process.kill(left.pid, name);
      } catch {
        // It ended meanwhile.
      }
    }
  };
  signal('SIGTERM');
  try {
    await waitFor(() => ended() && !processes.some(running), { what: 'the processes to end' });
  } catch {
    console.error(`killing what did not end: ${[...(ended() ? [] : [root]), ...processes.filter(running)].map(name).join(', ')}`);
    signal('SIGKILL');
  }
}

// Removes a test's home folder, once nothing of the workbench writes into it any more
// (see endProcessTree). Should something that left the process tree still write there,
// the removal is repeated while the folder is refilled as it is emptied (rmSync's own
// retries only retry the last rmdir).
async function removeHome(home) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      rmSync(home, { recursive: true, force: true });
      return;
    } catch (error) {
      if (error.code !== 'ENOTEMPTY' || attempt === 50) throw error;
      await sleep(100);
    }
  }
}

// One X server for the whole test file, on a display number that the server itself
// finds free and reports, so that test runs started side by side never pick the same.
export async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let reported = '';
  server.stdio[3].on('data', (chunk) => {
    reported += chunk;
  });
  const number = await waitFor(() => {
    if (server.exitCode !== null || server.signalCode !== null) throw new Error('Xvfb ended before it reported its display');
    return /^\d+\n/.test(reported) && reported.trim();
  }, { what: 'Xvfb' }).catch((error) => {
    server.kill();
    throw error;
  });
  return { display: `:${number}`, stop: () => server.kill() };
}

// The stand-in language server the tests' `dart` runs (scripted through
// LSP_STAND_IN_SCRIPT and LSP_STAND_IN_RECORD in the workbench's environment).
export const lspStandIn = fileURLToPath(new URL('../support/lsp_stand_in.py', import.meta.url));

// A folder with stand-in `flutter` and `dart` programs that print how they were called;
// `dart language-server` is the stand-in language server.
export function standInTools(folder, version = 'Flutter 3.24.0 • channel stable • https://example.invalid\nTools • Dart 3.5.0\n') {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'version.txt'), version);
  const flutter = `#!/bin/sh\nif [ "$1" = "--version" ]; then cat '${join(folder, 'version.txt')}'; exit 0; fi\necho "[flutter] $* @ $PWD"\n`;
  writeFileSync(join(folder, 'flutter'), flutter);
  const dart = `#!/bin/sh\nif [ "$1" = "language-server" ]; then exec python3 '${lspStandIn}' "$@"; fi\necho "[dart] $* @ $PWD"\n`;
  writeFileSync(join(folder, 'dart'), dart);
  chmodSync(join(folder, 'flutter'), 0o755);
  chmodSync(join(folder, 'dart'), 0o755);
  return folder;
}

// Waits until the WebDriver server at `base` answers its status request.
async function waitForDriver(base, what) {
  await waitFor(async () => {
    try {
      return (await fetch(`${base}/status`)).ok;
    } catch {
      return false;
    }
  }, { what });
}

// A running workbench in a fresh home folder, driven through WebDriver.
export class Workbench {
  // `files`: texts written into the home folder before the start, by path relative to it
  // (the stand-in tools are in "tools").
  static async launch(display, { tools = true, dialogAnswers = [], env = {}, waitForShell = true, files = {} } = {}) {
    const home = mkdtempSync(join(tmpdir(), 'ketril-e2e-'));
    const script = join(home, 'dialogs.txt');
    writeFileSync(script, dialogAnswers.map((answer) => `${answer}\n`).join(''));
    const searchPath = tools ? `${standInTools(join(home, 'tools'))}:/usr/bin:/bin` : '/usr/bin:/bin';
    // Written after the stand-in tools, so that a test may replace one of them
    // ("tools/flutter"); a replaced tool keeps its permission to run.
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(home, path)), { recursive: true });
      writeFileSync(join(home, path), text);
    }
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
      await waitForDriver(workbench.base, 'WebKitWebDriver');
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

  // Clicks at a point of the page (CSS pixels from the top left of the viewport).
  async clickAt(x, y) {
    await this.request('POST', this.sessionPath('/actions'), {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ] }],
    });
  }

  // Rests the pointer on the element.
  async hover(element) {
    await this.request('POST', this.sessionPath('/actions'), {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 }] }],
    });
  }

  // The labels of the top-bar menus that the page shows open.
  async openMenus() {
    return this.execute("return [...document.querySelectorAll('.menu.open > .menu-label')].map((label) => label.textContent);");
  }

  // Opens a top-bar menu with a click on its label, and returns once the page shows it
  // open. A click opens it whatever the pointer did before; resting the pointer on it
  // opens it only when the page sees the pointer arrive or move over it.
  async openMenu(label) {
    await this.click(await this.findByXPath(`${menuXPath(label)}/span`));
    await waitFor(async () => (await this.openMenus()).includes(label), { what: `the ${label} menu to open` });
  }

  // Chooses an entry of a top-bar menu: opens the menu, clicks the entry and returns once
  // the menu has closed behind the choice, so the page has taken it.
  async menu(label, entry) {
    await this.openMenu(label);
    await this.click(await this.findByXPath(`${menuXPath(label)}//p[normalize-space()='${entry}']`));
    await waitFor(async () => !(await this.openMenus()).includes(label), {
      what: `the ${label} menu to close after choosing ${entry}`,
    });
  }

  // The element that the CSS selector (or the XPath, when it starts with "/") names,
  // once the page shows one.
  async waitForElement(selector) {
    const find = selector.startsWith('/') ? () => this.findByXPath(selector) : () => this.find(selector);
    return waitFor(async () => {
      try {
        return await find();
      } catch {
        return false;
      }
    }, { what: selector });
  }

  async terminalText() {
    return this.execute('return window.__ketrilTerminal ? window.__ketrilTerminal.text() : "";');
  }

  async waitForTerminal(needle, timeout = undefined) {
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
    await waitForDriver(this.base, 'the second WebKitWebDriver');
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
    // Taken before the window closes: once the program has gone, its WebKit processes
    // are no longer found under the driver.
    const processes = descendants(this.driver.pid);
    if (this.session) {
      try {
        await this.request('DELETE', this.sessionPath(''));
      } catch {
        // The window may be gone already.
      }
    }
    // A driver attached after the page's process ended, and the program it found, go
    // first; then the program and WebKit's processes may still be writing into its home
    // (its settings, the shell's last output, the site storage) while they shut down.
    for (const driver of this.attachedDrivers) driver.kill();
    if (this.program) {
      try {
        process.kill(this.program, 'SIGKILL');
      } catch {
        // It ended already.
      }
    }
    await endProcessTree(this.driver, processes);
    await removeHome(this.home);
  }
}
