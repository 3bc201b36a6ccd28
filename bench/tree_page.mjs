// Open Folder in the real window, timed from the click on the menu entry until the tree's
// rows are drawn (the frame after they entered the document); the folder dialog answers
// from the test build's script at once. Opens the tree
// three times, with a small folder opened in between so that each time the rows are new.
// Usage: node bench/tree_page.mjs FOLDER
// With KETRIL_E2E_BINARY the workbench of another build is timed (an older one, say).

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Workbench, startDisplay, waitFor } from '../tests/e2e/harness.mjs';

const RUNS = 3;
const folder = process.argv[2];
// The row that says the tree is there: the first folder the benchmark tree holds.
const firstRow = 'lib_0';
const small = mkdtempSync(join(tmpdir(), 'ketril-tree-page-'));
writeFileSync(join(small, 'only.txt'), 'x\n');

// Records when the menu entry Open Folder is clicked and when the row `firstRow` of the
// folder `target` has been drawn after it.
const INSTRUMENT = `
  const [target, firstRow] = arguments;
  window.__treeBench = { sent: null, shown: null };
  document.addEventListener('click', (event) => {
    if (event.target.closest('p')?.textContent.trim() === 'Open Folder') {
      window.__treeBench = { sent: performance.now(), shown: null };
    }
  }, true);
  const isShown = () =>
    [...document.querySelectorAll('.tree-name')].some((e) => e.textContent === firstRow && e.parentElement.title.startsWith(target));
  new MutationObserver(() => {
    const bench = window.__treeBench;
    if (bench.sent === null || bench.shown !== null || bench.waiting || !isShown()) return;
    bench.waiting = true;
    requestAnimationFrame(() => setTimeout(() => { bench.shown = performance.now(); }, 0));
  }).observe(document.body, { childList: true, subtree: true });
  return true;`;

const display = await startDisplay();
try {
  const answers = [];
  for (let run = 0; run < RUNS; run += 1) answers.push(small, folder);
  const workbench = await Workbench.launch(display.display, { dialogAnswers: answers });
  try {
    await workbench.execute(INSTRUMENT, folder, firstRow);
    const times = [];
    // The menu opens when the pointer arrives over it, so the pointer leaves it first.
    const openFolder = async () => {
      await workbench.hover(await workbench.find('.tree-box'));
      await workbench.menu('File', 'Open Folder');
    };
    for (let run = 0; run < RUNS; run += 1) {
      await openFolder();
      await waitFor(async () => workbench.execute(
        'return [...document.querySelectorAll(".tree-name")].some((e) => e.textContent === "only.txt");'),
      { timeout: 60000, what: 'the small folder' });
      await openFolder();
      const ms = await waitFor(async () => {
        const bench = await workbench.execute('return window.__treeBench;');
        return bench.shown !== null ? bench.shown - bench.sent : false;
      }, { timeout: 120000, interval: 20, what: 'the tree' });
      times.push(ms);
    }
    const rows = await workbench.execute('return document.querySelectorAll(".tree-name").length;');
    times.sort((a, b) => a - b);
    console.log(`Open Folder from the page, tree shown: ${times[0].toFixed(0)} ms (best of ${RUNS}; `
      + `median ${times[Math.floor(RUNS / 2)].toFixed(0)} ms, worst ${times[RUNS - 1].toFixed(0)} ms; ${rows} rows drawn)`);
  } finally {
    await workbench.close();
  }
} finally {
  display.stop();
  rmSync(small, { recursive: true, force: true });
}
