// Extensions installed and run, and a tool downloaded and unpacked, in the real window.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Workbench, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

test('a JSON extension installs from the Extensions menu and its command runs in the shell', async () => {
  const workbench = await Workbench.launch(display.display);
  try {
    const file = join(workbench.home, 'my-tools.json');
    writeFileSync(file, JSON.stringify({
      id: 'my.tools', name: 'My Tools', description: 'Handy', author: 'Me', version: '1.0.0',
      commands: [{ id: 'hello', title: 'Say Hello', command: 'echo hello-from-extension', requiresProject: false }],
    }));
    writeFileSync(workbench.dialogScript, `${file}\n`);
    await workbench.menu('Extensions', 'Install JSON / VSIX');
    await workbench.waitForTerminal('>> [EXTENSION] Installed: My Tools\n');
    await workbench.menu('Extensions', 'Extension Center');
    await workbench.click(await workbench.waitForElement("//button[normalize-space()='Say Hello']"));
    await workbench.waitForTerminal('echo hello-from-extension\nhello-from-extension\n');
  } finally {
    await workbench.close();
  }
});

test('the setup wizard lists the tools, and a download from a local server unpacks beside itself', async () => {
  // A small tarball served on 127.0.0.1 stands in for a vendor's download.
  const workbench = await Workbench.launch(display.display);
  const server = createServer();
  try {
    const cards = await (async () => {
      await workbench.click(await workbench.findByXPath("//div[contains(@class,'menu')][span[normalize-space()='Setup Wizard']]"));
      return waitFor(async () => {
        const names = await workbench.execute('return [...document.querySelectorAll(".tool-card")].map((c) => c.textContent);');
        return names.length ? names : false;
      }, { what: 'tool cards' });
    })();
    assert.equal(cards.length, 5);
    assert.match(cards[0], /Flutter/);

    const source = join(workbench.home, 'source');
    mkdirSync(join(source, 'sdk'), { recursive: true });
    writeFileSync(join(source, 'sdk', 'tool.txt'), 'unpacked');
    const tarball = join(workbench.home, 'sdk.tar.gz');
    spawnSync('tar', ['czf', tarball, '-C', source, 'sdk']);
    const body = readFileSync(tarball);
    server.on('request', (request, response) => {
      response.writeHead(200, { 'Content-Length': body.length });
      response.end(body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/sdk.tar.gz`;

    mkdirSync(join(workbench.home, 'Downloads'));
    // The file manager is a stand-in that notes which folder it was asked to show.
    const opener = join(workbench.home, 'tools', 'xdg-open');
    writeFileSync(opener, `#!/bin/sh\necho "$1" >> '${join(workbench.home, 'opened.txt')}'\n`);
    chmodSync(opener, 0o755);

    await workbench.execute(
      `window.__ketrilTransport.send(JSON.stringify({ id: 9100001, op: 'DownloadAndRunTool', args: [${JSON.stringify(url)}, 'sdk_linux.tar.gz'] }));
       return true;`,
    );
    const text = await workbench.waitForTerminal('>> [FINISHED] Extracted to folder.\n');
    assert.ok(text.startsWith('>> [START] Downloading sdk_linux.tar.gz\n'), text);  // the log was cleared first
    assert.match(text, />> \[DOWNLOADING\] sdk_linux.tar.gz: 100.00%\n>> \[SUCCESS\] Download Finished: sdk_linux.tar.gz\n/);
    const unpacked = join(workbench.home, 'Downloads', 'sdk_linux');
    assert.equal(readFileSync(join(unpacked, 'sdk', 'tool.txt'), 'utf8'), 'unpacked');
    await waitFor(() => existsSync(join(workbench.home, 'opened.txt')), { what: 'the file manager' });
    assert.equal(readFileSync(join(workbench.home, 'opened.txt'), 'utf8'), `${unpacked}\n`);
  } finally {
    server.close();
    await workbench.close();
  }
});

test('an unpacked Flutter SDK is found by the shell at once, and goes into the start-up file only on request', async () => {
  const workbench = await Workbench.launch(display.display);
  const server = createServer();
  try {
    await workbench.click(await workbench.findByXPath("//div[contains(@class,'menu')][span[normalize-space()='Setup Wizard']]"));
    await workbench.waitForElement('.tool-card');

    const source = join(workbench.home, 'source');
    mkdirSync(join(source, 'flutter', 'bin'), { recursive: true });
    writeFileSync(join(source, 'flutter', 'bin', 'flutter'), '#!/bin/sh\necho "Flutter 9.8.7 \u2022 channel stable"\n');
    chmodSync(join(source, 'flutter', 'bin', 'flutter'), 0o755);
    const tarball = join(workbench.home, 'flutter.tar.gz');
    spawnSync('tar', ['czf', tarball, '-C', source, 'flutter']);
    const body = readFileSync(tarball);
    server.on('request', (request, response) => {
      response.writeHead(200, { 'Content-Length': body.length });
      response.end(body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/flutter.tar.gz`;
    mkdirSync(join(workbench.home, 'Downloads'));

    await workbench.execute(
      `window.__ketrilTransport.send(JSON.stringify({ id: 9100002, op: 'DownloadAndRunTool', args: [${JSON.stringify(url)}, 'flutter_linux.tar.gz'] }));
       return true;`,
    );
    const bin = join(workbench.home, 'Downloads', 'flutter_linux', 'flutter', 'bin');
    await workbench.waitForTerminal(`>> [PATH] flutter is on this session's search path: ${bin}\n`);
    // The version indicator asks again and finds the new SDK through the shell.
    await waitFor(
      async () => (await workbench.execute('return document.querySelector(".version-box").textContent;')) === 'Flutter : 9.8.7',
      { what: 'the version indicator' },
    );
    const profile = join(workbench.home, '.profile');
    assert.equal(existsSync(profile), false);
    await workbench.click(await workbench.waitForElement('.path-btn'));
    await waitFor(() => existsSync(profile) && readFileSync(profile, 'utf8').includes('# >>> ketril flutter path >>>'), {
      what: 'the start-up block',
    });
    await workbench.waitForElement("//button[normalize-space()='Remove from start-up file']");
    await workbench.click(await workbench.find('.path-btn'));
    await waitFor(() => readFileSync(profile, 'utf8') === '', { what: 'the start-up block removed' });

    // The wizard closed, the running shell finds the tool.
    await workbench.click(await workbench.findByXPath("//div[contains(@class,'wizard-footer')]/button"));
    await workbench.typeCommand('command -v flutter');
    await workbench.waitForTerminal(`${bin}/flutter\n`);
  } finally {
    server.close();
    await workbench.close();
  }
});
