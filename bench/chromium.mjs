// Showing the built page in Debian's Chromium beside the workbench, for the benchmarks
// that compare the two engines (bench/typing, bench/terminal-flood): the page's files
// over HTTP on loopback with a stand-in for the back end ahead of the page's own
// scripts, and Chromium driven through its WebDriver as a Workbench object.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

import { Workbench, waitFor } from '../tests/e2e/harness.mjs';

const CHROMIUM = '/usr/bin/chromium';
const CHROMEDRIVER = '/usr/bin/chromedriver';

// Serves `folder` (a built page); index.html gets `standIn` (the stand-in back end's
// script text) ahead of its own scripts. `extraPages` maps further paths to HTML text.
export async function serve(folder, standIn, extraPages = {}) {
  const types = {
    '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff',
    '.ttf': 'font/ttf', '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json',
  };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let body = null;
    let type = types[extname(path)] ?? 'application/octet-stream';
    if (path === '/' || path === '/index.html') {
      body = readFileSync(join(folder, 'index.html'), 'utf8').replace('<head>', '<head><script src="/stand-in.js"></script>');
      type = types['.html'];
    } else if (path === '/stand-in.js') {
      body = standIn;
      type = types['.js'];
    } else if (extraPages[path] !== undefined) {
      body = extraPages[path];
      type = types['.html'];
    } else {
      const file = normalize(join(folder, path));
      if (file.startsWith(folder) && existsSync(file)) body = readFileSync(file);
    }
    if (body === null) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': type }).end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

async function freePort() {
  const server = createNetServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// Chromium through its WebDriver, as a Workbench object (the harness's WebDriver calls
// are the same for every driver). Headless unless `headed`, when it draws into a window
// on the X display `display`, so both engines wait for the same display server.
export async function launchChromium(size, display, { headed = false } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'ketril-bench-chromium-'));
  const port = await freePort();
  const driver = spawn(CHROMEDRIVER, [`--port=${port}`], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } });
  const page = new Workbench(`http://127.0.0.1:${port}`, driver, home, join(home, 'unused'));
  try {
    await waitFor(async () => {
      try {
        return (await fetch(`${page.base}/status`)).ok;
      } catch {
        return false;
      }
    }, { timeout: 30000, what: 'chromedriver' });
    const session = await page.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'chrome',
          'goog:chromeOptions': {
            binary: CHROMIUM,
            args: [
              '--no-sandbox', ...(headed ? [] : ['--headless=new']), '--disable-gpu', '--no-first-run',
              '--disable-background-networking',
              '--disable-component-update', '--disable-sync', `--user-data-dir=${join(home, 'profile')}`,
              `--window-size=${size.width},${size.height}`,
            ],
          },
        },
      },
    });
    page.session = session.sessionId;
  } catch (error) {
    await page.close();
    throw error;
  }
  return page;
}
