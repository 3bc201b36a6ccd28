// End-to-end harness: a real X server (Xvfb), WebKit's WebDriver, and the test build of
// the workbench, whose window the tests drive like a person would.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The top-bar menu labelled `label`.
const menuXPath = (label) => `//div[contains(@class,'menu')][span[normalize-space()='${label}']]`;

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
