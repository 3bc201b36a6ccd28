// The page's unsaved text when its process dies or it is slow to answer a close request.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';

import { workbenchProcesses } from '../../bench/processes.mjs';
import { Workbench, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

const UNSAVED = '// typed, not saved yet';

// A project with lib/main.dart open in the editor and a line typed into it, unsaved.
async function editWithoutSaving(workbench) {
  const project = join(workbench.home, 'app');
  mkdirSync(join(project, 'lib'), { recursive: true });
  writeFileSync(join(project, 'pubspec.yaml'), 'name: app\n');
  writeFileSync(join(project, 'lib', 'main.dart'), 'void main() {}\n');
  writeFileSync(workbench.dialogScript, `${project}\n`);
  await workbench.menu('File', 'Open Folder');
  await workbench.waitForTerminal(`Current Directory: ${project}\n`);
  const entry = (name) => waitFor(async () => {
    try {
      return await workbench.findByXPath(`//span[@class='tree-name'][normalize-space()='${name}']`);
    } catch {
      return false;
    }
  }, { what: `${name} in the tree` });
  await workbench.click(await entry('lib'));
  await workbench.click(await entry('main.dart'));
  // Typed into once the editor has loaded whole (its highlighting shows then).
  await waitFor(async () => (await workbench.execute(
    'return new Set([...document.querySelectorAll(".monaco-editor .view-lines span span")].map((e) => e.className)).size;',
  )) > 1, { timeout: 30000, what: 'highlighted code' });
  const editor = await workbench.find('.monaco-editor textarea');
  await workbench.click(await workbench.find('.monaco-editor .view-lines'));
  await workbench.type(editor, `${UNSAVED}\n`);
  await waitFor(async () => (await dirtyTabs(workbench)).includes('main.dart'), { what: 'the tab marked unsaved' });
  return project;
}

const dirtyTabs = (workbench) =>
  workbench.execute('return [...document.querySelectorAll(".tab.dirty .tab-name")].map((e) => e.textContent);');

// The text the editor shows (it draws spaces as no-break spaces).
const editorText = async (workbench) =>
  ((await workbench.execute('const e = document.querySelector(".monaco-editor .view-lines"); return e ? e.textContent : "";')) ?? '')
    .replaceAll('\u00a0', ' ');

test('a page whose process is killed comes back and offers the unsaved text of its tab again', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    const project = await editWithoutSaving(workbench);

    // The text reaches the configuration folder as it is typed, readable by the user only.
    const kept = join(workbench.home, '.config', 'KetrilBuilder', 'unsaved');
    const keptFile = await waitFor(() => {
      try {
        const name = readdirSync(kept).find((file) => readFileSync(join(kept, file), 'utf8').includes(UNSAVED));
        return name ? join(kept, name) : false;
      } catch {
        return false;
      }
    }, { what: 'the unsaved text kept in the configuration folder' });
    assert.equal(statSync(keptFile).mode & 0o077, 0);

    const pages = workbenchProcesses(workbench.driver.pid).filter(({ name }) => name.startsWith('WebKitWebProc'));
    assert.ok(pages.length > 0, 'the page has a web process of its own');
    for (const { pid } of pages) process.kill(pid, 'SIGKILL');

    // WebKit ends the driver's session with the page's process; a new one takes over.
    await workbench.reattach();
    // The window says what happened, and the tab is open again with its text, unsaved.
    await workbench.waitForTerminal('[SYSTEM] The page stopped (it crashed) and was loaded again; unsaved text was kept.', 60000);
    await workbench.waitForTerminal('[SYSTEM] Opened again with unsaved text kept from before: main.dart\n');
    await waitFor(async () => (await dirtyTabs(workbench)).includes('main.dart'), { what: 'the tab back, unsaved' });
    await waitFor(async () => (await editorText(workbench)).includes(UNSAVED), { timeout: 30000, what: 'the kept text' });

    // The new page has the whole bridge: a command runs, and Ctrl+S saves the text.
    await workbench.typeCommand('echo "back $((40 + 2))"');
    await workbench.waitForTerminal('back 42\n');
    await workbench.click(await workbench.find('.monaco-editor .view-lines'));
    await workbench.keys('\uE009', 's');
    await workbench.waitForTerminal('[SYSTEM] Saved: main.dart\n');
    assert.match(readFileSync(join(project, 'lib', 'main.dart'), 'utf8'), new RegExp(UNSAVED));
    await waitFor(() => readdirSync(kept).length === 0, { what: 'the kept copy dropped once saved' });
  } finally {
    await workbench.close();
  }
});

test('a page busy past the answer wait is still asked, and the window stays open', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    await editWithoutSaving(workbench);
    // The page's thread is held for longer than the window waits for an answer, from a
    // moment after the driver's script has returned (its reply needs that thread too).
    await workbench.execute('setTimeout(() => { const end = Date.now() + 8000; while (Date.now() < end); }, 500); return 0;');
    await sleep(1000);
    const program = workbench.programPid();
    workbench.requestWindowClose();
    await sleep(4000);
    workbench.requestWindowClose();
    await sleep(1000);
    assert.doesNotThrow(() => process.kill(program, 0), 'the program is still running');
    // Once free again the page answers: it asks about the unsaved tab.
    await waitFor(async () => {
      try {
        return await workbench.execute('return !!document.querySelector(".unsaved-dialog");');
      } catch {
        return false;
      }
    }, { timeout: 30000, what: 'the question about the unsaved tab' });
    assert.ok((await dirtyTabs(workbench)).includes('main.dart'));
  } finally {
    await workbench.close();
  }
});
