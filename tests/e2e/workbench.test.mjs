// The workbench driven end to end: the real window, page, bridge and shell.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { spawnSync } from 'node:child_process';

import { Workbench, binary, startDisplay, waitFor } from './harness.mjs';
import { workbenchProcesses } from '../../bench/processes.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

async function withWorkbench(options, body) {
  const workbench = await Workbench.launch(display.display, options);
  try {
    await body(workbench);
  } finally {
    await workbench.close();
  }
}

test('a typed command runs in the shell and its output shows in the terminal', async () => {
  await withWorkbench({}, async (workbench) => {
    const start = await workbench.terminalText();
    assert.ok(start.startsWith('[SYSTEM] KETRIL IDE READY\n'), start);
    await workbench.typeCommand('echo hi');
    await workbench.waitForTerminal('echo hi\nhi\n');
    const folder = join(workbench.home, 'listed');
    mkdirSync(join(folder, 'inner-marker'), { recursive: true });
    await workbench.typeCommand(`cd ${folder}`);
    await workbench.waitForTerminal('inner-marker');
    const input = await workbench.execute('return document.querySelector("input.term-input").value;');
    assert.equal(input, '');
  });
});

async function versionShown(workbench) {
  return waitFor(async () => {
    const text = await workbench.execute('return document.querySelector(".version-box").textContent;');
    return text.includes('Checking') ? false : text;
  }, { what: 'the version indicator' });
}

test('where no GPU draws, the program maps no GL driver, and its shell sees the environment unchanged', async () => {
  const gpu = existsSync('/dev/dri') && readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  await withWorkbench({}, async (workbench) => {
    await workbench.typeCommand('echo "gl:[${GDK_GL-none}][${__EGL_VENDOR_LIBRARY_FILENAMES-none}]"');
    await workbench.waitForTerminal('gl:[none][none]\n');
    if (gpu) return;
    // The program comes first among its processes.
    const [program] = workbenchProcesses(workbench.driver.pid);
    const maps = readFileSync(`/proc/${program.pid}/maps`, 'utf8');
    assert.ok(!/libLLVM|_dri\.so/.test(maps), maps.split('\n').filter((line) => /LLVM|_dri/.test(line)).join('\n'));
  });
});

test('the version indicator shows the version the Flutter tool reports', async () => {
  await withWorkbench({}, async (workbench) => {
    assert.equal(await versionShown(workbench), 'Flutter : 3.24.0');
    const title = await workbench.execute('return document.querySelector(".nav-center").textContent;');
    assert.equal(title, 'KETRIL UNIVERSAL BUILDER');
  });
});

test('without Flutter the version is Unknown and the shell says the tool is missing', async () => {
  await withWorkbench({ tools: false }, async (workbench) => {
    assert.equal(await versionShown(workbench), 'Flutter : Unknown');
    await workbench.menu('Quality', 'Flutter Doctor');
    await workbench.waitForTerminal('flutter doctor -v\n');
    await workbench.waitForTerminal('flutter: command not found');
  });
});

test('a guarded menu entry with no project open only shows the guard line', async () => {
  await withWorkbench({}, async (workbench) => {
    await workbench.menu('Packages', 'Pub Get');
    await workbench.waitForTerminal('[SYSTEM] Open a Flutter project folder first.\n');
    // Opening Debug asks for the device list, and its answer reflows the entries below
    // it: the choice waits until the answer is in, as a person's eye would.
    await workbench.openMenu('Debug');
    await waitFor(async () => workbench.execute(
      "const open = document.querySelector('.menu.open'); return !!open && !open.textContent.includes('Looking for devices');",
    ), { what: 'the device list in the Debug menu' });
    await workbench.menu('Debug', 'List Devices');
    const text = await workbench.waitForTerminal('[flutter] devices @');
    assert.ok(!text.includes('flutter pub get'), text);
  });
});

test('a Build target writes its release command line', async () => {
  await withWorkbench({}, async (workbench) => {
    await workbench.menu('Build', 'APK');
    const text = await workbench.waitForTerminal('>> Build command sent to shell.\n');
    assert.match(text, />> \[RELEASE\] Building Secured: apk\nflutter build apk --release --obfuscate --split-debug-info='[^']*build\/debug-info'\n/);
    await workbench.waitForTerminal('[flutter] build apk --release --obfuscate --split-debug-info=');
    await workbench.menu('Debug', 'WEB');
    await workbench.waitForTerminal("flutter run -d 'chrome'\n");
  });
});

test('New Project asks for a name and a parent folder, then creates the project', async () => {
  const parentName = 'parent folder';
  await withWorkbench({ dialogAnswers: [] }, async (workbench) => {
    const parent = join(workbench.home, parentName);
    mkdirSync(join(parent, 'my_app'), { recursive: true });  // the stand-in tool creates nothing
    // The test build answers the folder dialog from this script.
    const { writeFileSync } = await import('node:fs');
    writeFileSync(workbench.dialogScript, `${parent}\n`);
    await workbench.menu('File', 'New Project');
    const input = await workbench.waitForElement('.modal-dark input.ide-input');
    await workbench.type(input, 'My App');
    await workbench.click(await workbench.findByXPath("//button[normalize-space()='Create']"));
    await workbench.waitForTerminal(`[flutter] create my_app @ ${parent}\n`);
    await workbench.waitForTerminal('[SUCCESS] Project Created: my_app\n');
    assert.equal(readFileSync(`${workbench.dialogScript}.log`, 'utf8'), 'Select Folder\n');
    // The new project is now the back end's current project.
    await workbench.typeCommand('pwd');
    await workbench.waitForTerminal(`pwd\n${join(parent, 'my_app')}\n`);
  });
});

test('malformed bridge calls are rejected with a message and the page keeps working', async () => {
  await withWorkbench({}, async (workbench) => {
    const outcome = await workbench.request('POST', workbench.sessionPath('/execute/async'), {
      script: `
        const done = arguments[arguments.length - 1];
        window.__ketrilTransport.send('this is not JSON');
        window.__ketrilTransport.send(JSON.stringify({ id: 900001, op: 'RunDebug', args: ['only one'] }));
        done('sent');`,
      args: [],
    });
    assert.equal(outcome, 'sent');
    await workbench.typeCommand('echo still alive');
    await workbench.waitForTerminal('still alive\n');
    const text = await workbench.terminalText();
    assert.ok(!text.includes('flutter run'), text);
  });
});

test('the page never loads anything from outside its own scheme', async () => {
  const log = join(mkdtempSync(join(tmpdir(), 'ketril-requests-')), 'requests.txt');
  await withWorkbench({ env: { KETRIL_REQUEST_LOG: log } }, async (workbench) => {
    // Let fonts, icons and the editor's files load too.
    await workbench.execute('return document.fonts.ready.then(() => true);');
    const addresses = readFileSync(log, 'utf8').trim().split('\n');
    assert.ok(addresses.length > 2, addresses.join('\n'));
    for (const address of addresses) assert.match(address, /^app:\/\/ketril\//);
  });
});

test('without a display the program says why on standard error and fails', () => {
  const run = spawnSync(binary, [], { env: { PATH: '/usr/bin:/bin', HOME: '/tmp' }, encoding: 'utf8', timeout: 20000 });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /^Error: cannot open display\n$/);
});
