// A hostile project opened in the real window. Checks that the tree shows in a small
// reply (its link to "/" is not walked until it is opened, and then one level), that each
// odd file says why it does not open (the Latin-1 file opens read-only), that the shell
// still answers, and that nothing outside the project changed; prints the time to the
// tree, the size of the reply that carried it, the page's parse of large replies, the
// time to open the link to "/", and the longest time the page drew no frame. Exits
// non-zero when a check fails.

import { execFileSync } from 'node:child_process';
import {
  closeSync, ftruncateSync, lstatSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, symlinkSync,
  unlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { Workbench, startDisplay, waitFor } from '../tests/e2e/harness.mjs';

const FAN_LEVELS = 17;
const BIG_BYTES = 2 * 1024 ** 3;

// Builds the project in `folder`; returns it and the links it made, which are removed as
// links before the folder is, so that the removal cannot reach through them.
function makeHostileProject(folder) {
  const project = join(folder, 'hostile');
  mkdirSync(join(project, 'lib'), { recursive: true });
  writeFileSync(join(project, 'lib', 'main.dart'), 'void main() {}\n');
  execFileSync('mkfifo', [join(project, 'pubspec.yaml')]);
  const links = [];
  const link = (target, path) => {
    symlinkSync(target, path);
    links.push(path);
  };
  link('/dev/zero', join(project, 'zero'));
  link('/', join(project, 'root'));
  // fan/0 holds two links to fan/1, which holds two links to fan/2, and so on.
  for (let level = 0; level <= FAN_LEVELS; level += 1) mkdirSync(join(project, 'fan', String(level)), { recursive: true });
  for (let level = 0; level < FAN_LEVELS; level += 1) {
    link(`../${level + 1}`, join(project, 'fan', String(level), 'a'));
    link(`../${level + 1}`, join(project, 'fan', String(level), 'b'));
  }
  const big = openSync(join(project, 'big.bin'), 'w');
  ftruncateSync(big, BIG_BYTES);
  closeSync(big);
  writeFileSync(join(project, 'latin1.txt'), Buffer.from('caf\xe9 cr\xe8me\n', 'latin1'));
  return { project, links };
}

// Records, in the page, every frame gap over 100 ms, the time JSON.parse takes on texts
// over 1 MB, and the size of the first tree that arrives and the path of a note in it
// where its walk stopped (a tree read whole stops in the link to "/").
const INSTRUMENT = `
  window.__hostile = { gaps: [], parses: [], note: null, treeBytes: 0 };
  const parse = JSON.parse;
  JSON.parse = (text, ...rest) => {
    const started = performance.now();
    const value = parse(text, ...rest);
    if (text.length > 1e6) window.__hostile.parses.push(Math.round(performance.now() - started));
    return value;
  };
  const deliver = window.__ketrilDeliver;
  const findNote = (node) => {
    if (!node || !Array.isArray(node.children)) return null;
    for (const child of node.children) {
      if (!child.isDir && child.name.startsWith('\\u2026 listing stopped')) return child.path;
      const found = findNote(child);
      if (found) return found;
    }
    return null;
  };
  window.__ketrilDeliver = (batch) => {
    for (const item of batch) {
      if (item.k === 'r' && item.v && item.v.isDir && Array.isArray(item.v.children) && window.__hostile.note === null) {
        window.__hostile.note = findNote(item.v) ?? '';
        window.__hostile.treeBytes = JSON.stringify(item.v).length;
      }
    }
    return deliver(batch);
  };
  // From the click on Open Folder until the project's row latin1.txt is in the page.
  document.addEventListener('click', (event) => {
    if (event.target.closest('p')?.textContent.trim() === 'Open Folder') window.__hostile.clicked = performance.now();
  }, true);
  const rows = new MutationObserver(() => {
    if (window.__hostile.clicked === undefined) return;
    if (![...document.querySelectorAll('.tree-name')].some((e) => e.textContent === 'latin1.txt')) return;
    window.__hostile.treeShownMs = Math.round(performance.now() - window.__hostile.clicked);
    rows.disconnect();
  });
  rows.observe(document.body, { childList: true, subtree: true });
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    if (now - last > 100) window.__hostile.gaps.push(Math.round(now - last));
    last = now;
    requestAnimationFrame(beat);
  };
  requestAnimationFrame(beat);
  return true;`;

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

// The WebDriver id of the tree row for `path`, once it is drawn.
async function rowByTitle(workbench, path) {
  const found = await waitFor(
    () => workbench.execute('return [...document.querySelectorAll("div[title]")].find((e) => e.title === arguments[0]) ?? null;', path),
    { timeout: 60000, what: path },
  );
  return Object.values(found)[0];
}

// Opens the folder row for `path` unless it is open already.
async function openFolderRow(workbench, path) {
  const row = await rowByTitle(workbench, path);
  const open = await workbench.execute(
    'return [...document.querySelectorAll("div[title]")].find((e) => e.title === arguments[0])?.querySelector(".fa-folder-open") != null;',
    path,
  );
  if (!open) await workbench.click(row);
}

const outside = mkdtempSync(join(tmpdir(), 'ketril-hostile-'));
const { project, links } = makeHostileProject(outside);
const neighbour = join(outside, 'neighbour.txt');
writeFileSync(neighbour, 'untouched\n');
const neighbourBefore = statSync(neighbour).mtimeMs;
const display = await startDisplay();
const workbench = await Workbench.launch(display.display, { dialogAnswers: [project] });
try {
  await workbench.execute(INSTRUMENT);
  const started = performance.now();
  await workbench.menu('File', 'Open Folder');
  await workbench.waitForTerminal(`Current Directory: ${project}\n`, 60000);
  await workbench.typeCommand('echo early-$((40 + 2))');
  await workbench.waitForTerminal('early-42', 60000);
  const earlyEcho = (performance.now() - started) / 1000;
  await waitFor(async () => (await workbench.execute(
    'return [...document.querySelectorAll(".tree-name")].some((e) => e.textContent === "latin1.txt");',
  )), { timeout: 300000, interval: 200, what: 'the project tree' });
  const treeSeconds = (performance.now() - started) / 1000;
  const names = await workbench.execute('return [...document.querySelectorAll(".tree-name")].map((e) => e.textContent);');
  check(['big.bin', 'fan', 'latin1.txt', 'lib', 'pubspec.yaml', 'root', 'zero'].every((name) => names.includes(name)),
    `the project's own entries are listed (${names.join(', ')})`);

  const { note, treeBytes } = await workbench.execute('return window.__hostile;');
  check(treeBytes > 0 && treeBytes < 1024 * 1024, `the tree came in a small reply (${(treeBytes / 1024).toFixed(1)} KB)`);

  // The link to "/": opened, it lists the file system's top level.
  const rootStarted = performance.now();
  await openFolderRow(workbench, join(project, 'root'));
  check(Boolean(await rowByTitle(workbench, join(project, 'root', 'usr'))), 'the link to / opens on its top level');
  const rootSeconds = (performance.now() - rootStarted) / 1000;

  // A note where the walk stopped, if the tree holds one: every folder on its way is
  // opened in the window, then its row is there.
  if (note) {
    const parts = note.slice(project.length + 1).split('/');
    let path = project;
    for (const part of parts.slice(0, -1)) {
      path = `${path}/${part}`;
      await openFolderRow(workbench, path);
    }
    check(Boolean(await rowByTitle(workbench, note)), 'the note shows in the window where the walk stopped');
  }

  const refusals = [
    ['pubspec.yaml', `${join(project, 'pubspec.yaml')}: not a regular file`],
    ['zero', `${join(project, 'zero')}: not a regular file`],
    ['big.bin', `${join(project, 'big.bin')} is larger than 32 MiB and cannot be opened in the editor`],
  ];
  for (const [name, message] of refusals) {
    await workbench.click(await rowByTitle(workbench, join(project, name)));
    try {
      await workbench.waitForTerminal(message, 30000);
      check(true, `${name}: "${message}"`);
    } catch {
      check(false, `${name}: no message "${message}"`);
    }
  }
  check(await workbench.execute('return document.querySelectorAll(".tab").length;') === 0, 'no tab opened for them');
  // A file that is not UTF-8 opens read-only, with a notice that says so.
  await workbench.click(await rowByTitle(workbench, join(project, 'latin1.txt')));
  try {
    await waitFor(() => workbench.execute('return document.querySelector(".read-only-notice") !== null;'), { timeout: 30000 });
    check(true, 'latin1.txt opens read-only with a notice');
  } catch {
    check(false, 'latin1.txt: no read-only notice');
  }

  // The fan of links: its first level opens, each link a folder listed once.
  await openFolderRow(workbench, join(project, 'fan'));
  await openFolderRow(workbench, join(project, 'fan', '0'));
  check(Boolean(await rowByTitle(workbench, join(project, 'fan', '0', 'a'))), 'fan/0/a is listed');

  const echoStarted = performance.now();
  await workbench.typeCommand('echo ok-$((40 + 2))');
  await workbench.waitForTerminal('ok-42', 60000);
  const echoSeconds = (performance.now() - echoStarted) / 1000;

  check(readFileSync(neighbour, 'utf8') === 'untouched\n' && statSync(neighbour).mtimeMs === neighbourBefore,
    'the file beside the project is unchanged');
  check(lstatSync(join(project, 'pubspec.yaml')).isFIFO() && statSync('/dev/zero').isCharacterDevice()
    && statSync(join(project, 'big.bin')).size === BIG_BYTES, 'the odd files are what they were');

  const figures = await workbench.execute('return window.__hostile;');
  console.log(`echo typed while the tree loads answered after ${earlyEcho.toFixed(1)} s from Open Folder`);
  console.log(`tree shown after ${(figures.treeShownMs / 1000).toFixed(2)} s from the click on Open Folder `
    + `(seen by the driver after ${treeSeconds.toFixed(1)} s, behind the echo above)`);
  console.log(`the tree's reply: ${(figures.treeBytes / 1024).toFixed(1)} KB`);
  console.log(`JSON.parse of large replies in the page: ${figures.parses.join(', ') || 'none over 1 MB'}${figures.parses.length ? ' ms' : ''}`);
  console.log(`the link to / opened on its top level after ${rootSeconds.toFixed(2)} s`);
  console.log(`longest time without a frame: ${Math.max(0, ...figures.gaps)} ms`);
  console.log(`echo after everything answered in ${echoSeconds.toFixed(1)} s`);
  console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await workbench.close();
  display.stop();
  for (const path of links) unlinkSync(path);
  rmSync(outside, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exitCode = 1;
}
