// CPU of the idle workbench: the program and its WebKit processes (not the shell), with
// a project open and a file in the code editor, nothing happening. Prints figures;
// never part of the test run.
//
// Each round opens a fresh window, opens the project, then measures two windows of time
// with no input at all: the first SECONDS right after the last input (the title's
// colours still flow for their few seconds), and the next SECONDS (everything at rest).
// Usage: node bench/idle.mjs [ROUNDS] [SECONDS]

import { setTimeout as sleep } from 'node:timers/promises';

import { startDisplay } from '../tests/e2e/harness.mjs';
import { cpuSeconds, launchWorkbench, openProjectWithEditor, spread, workbenchProcesses } from './processes.mjs';

const rounds = Number(process.argv[2] ?? 3);
const seconds = Number(process.argv[3] ?? 30);

function total(samples) {
  return samples.reduce((sum, sample) => sum + sample.seconds, 0);
}

// CPU over `seconds` as a percentage of one core, in all and per process name.
async function measure(processes) {
  const before = cpuSeconds(processes);
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = cpuSeconds(processes);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  const byName = new Map();
  after.forEach((sample, i) => {
    const used = sample.seconds - before[i].seconds;
    byName.set(sample.name, (byName.get(sample.name) ?? 0) + used);
  });
  const percent = (100 * (total(after) - total(before))) / wall;
  return { percent, byName: [...byName].map(([label, used]) => `${label} ${((100 * used) / wall).toFixed(1)}%`).join(', ') };
}

const display = await startDisplay();
const first = [];
const rest = [];
try {
  for (let round = 0; round < rounds; round += 1) {
    const workbench = await launchWorkbench(display.display);
    try {
      await openProjectWithEditor(workbench);
      const processes = workbenchProcesses(workbench.driver.pid);
      const early = await measure(processes);
      const late = await measure(processes);
      first.push(early.percent);
      rest.push(late.percent);
      console.log(`round ${round + 1}: first ${seconds} s after input ${early.percent.toFixed(2)}% of a core (${early.byName});` +
        ` next ${seconds} s ${late.percent.toFixed(2)}% (${late.byName})`);
    } finally {
      await workbench.close();
    }
  }
  console.log(`idle CPU, project and editor open, ${rounds} rounds of ${seconds} s (target under 2% of a core):`);
  console.log(`  first ${seconds} s after the last input: ${spread(first, 2, '%')}`);
  console.log(`  the ${seconds} s after that:              ${spread(rest, 2, '%')}`);
} finally {
  display.stop();
}
