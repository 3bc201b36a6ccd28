// What the benchmarks read of the workbench's processes: which they are (the program
// that WebDriver started and its WebKit processes, not its shell), their CPU time and
// their memory, all from /proc.

import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { Workbench, waitFor } from '../tests/e2e/harness.mjs';

// Clock ticks per second of /proc/<pid>/stat's times (USER_HZ, 100 on Linux).
const TICKS = 100;

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { parent: Number(fields[1]), user: Number(fields[11]), system: Number(fields[12]) };
}

function name(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function childrenMap() {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { parent } = stat(entry);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  return children;
}

// The workbench started by this WebDriver process, and every process under it except
// the shell and whatever the shell runs.
export function workbenchProcesses(driverPid) {
  const children = childrenMap();
  const under = (pid) => children.get(pid) ?? [];
  const program = under(driverPid).find((pid) => name(pid).startsWith('ketril'));
  if (!program) throw new Error('the workbench process was not found under WebDriver');
  const all = [program];
  for (let i = 0; i < all.length; i += 1)
    for (const child of under(all[i])) if (name(child) !== 'bash') all.push(child);
  return all.map((pid) => ({ pid, name: name(pid) }));
}

// WebKit processes on the machine that are not among `ours` (pids): a window closed a
// moment ago whose processes are still exiting, or another WebKit program. They share
// WebKit's library pages with ours, which lowers our PSS (and USS) by as much.
export function otherWebKitProcesses(ours = []) {
  const mine = new Set(ours);
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry) && !mine.has(Number(entry)))
    .map(Number)
    .filter((pid) => {
      const command = name(pid);
      return command.startsWith('WebKit') && command !== 'WebKitWebDriver';
    });
}

// CPU seconds (user and system) each process has used so far.
export function cpuSeconds(processes) {
  return processes.map(({ pid, name: label }) => {
    try {
      const { user, system } = stat(pid);
      return { pid, name: label, seconds: (user + system) / TICKS };
    } catch {
      return { pid, name: label, seconds: 0 };
    }
  });
}

// Proportional set size, unique set size (the private pages) and resident set size in
// bytes, from /proc/<pid>/smaps_rollup. PSS shares each library's pages among every
// process that maps them, so it moves with what else runs on the machine; USS does not.
export function memoryOf(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (label) => Number(new RegExp(`^${label}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) * 1024;
    return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty'), rss: field('Rss') };
  } catch {
    return { pss: 0, uss: 0, rss: 0 };
  }
}

// PSS in bytes per mapped file of one process (its anonymous memory as "[anon]", the
// heap as "[heap]"), from /proc/<pid>/smaps: which libraries and which private memory a
// process's figure is made of.
export function memoryByMapping(pid) {
  const byName = new Map();
  let current = '[anon]';
  let text = '';
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return byName;
  }
  for (const line of text.split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      current = header[1] || '[anon]';
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss) byName.set(current, (byName.get(current) ?? 0) + Number(pss[1]) * 1024);
  }
  return byName;
}

export function mb(bytes) {
  return bytes / (1024 * 1024);
}

export function spread(values, digits = 1, unit = '') {
  const sorted = values.slice().sort((a, b) => a - b);
  const f = (v) => `${v.toFixed(digits)}${unit}`;
  return `min ${f(sorted[0])} / median ${f(sorted[Math.floor(sorted.length / 2)])} / max ${f(sorted[sorted.length - 1])}`;
}

// A small Flutter-like project in the workbench's home, opened through File > Open
// Folder, with lib/main.dart open in the code editor (highlighted).
export async function openProjectWithEditor(workbench) {
  const project = join(workbench.home, 'bench app');
  mkdirSync(join(project, 'lib'), { recursive: true });
  mkdirSync(join(project, 'test'), { recursive: true });
  writeFileSync(join(project, 'pubspec.yaml'), 'name: bench_app\nversion: 1.0.0+1\nenvironment:\n  sdk: ">=3.0.0 <4.0.0"\n');
  const lines = ["import 'package:flutter/material.dart';", '', 'void main() => runApp(const BenchApp());', ''];
  for (let i = 0; i < 200; i += 1) lines.push(`int value${i}() => ${i} * 2; // line ${i}`);
  writeFileSync(join(project, 'lib', 'main.dart'), `${lines.join('\n')}\n`);
  writeFileSync(join(project, 'test', 'widget_test.dart'), 'void main() {}\n');
  writeFileSync(workbench.dialogScript, `${project}\n`);
  // On a busy machine the menu may not be ready for the first hover.
  await waitFor(async () => workbench.menu('File', 'Open Folder').then(() => true, () => false), {
    timeout: 60000,
    interval: 500,
    what: 'File > Open Folder',
  });
  await workbench.waitForTerminal(`Current Directory: ${project}\n`, 60000);
  const treeEntry = (label) => waitFor(async () => {
    try {
      return await workbench.findByXPath(`//span[@class='tree-name'][normalize-space()='${label}']`);
    } catch {
      return false;
    }
  }, { timeout: 60000, what: `${label} in the tree` });
  await workbench.click(await treeEntry('lib'));
  await workbench.click(await treeEntry('main.dart'));
  await waitFor(async () => (await workbench.execute(
    'return new Set([...document.querySelectorAll(".monaco-editor .view-lines span span")].map((e) => e.className)).size;',
  )) > 1, { timeout: 30000, what: 'highlighted code in the editor' });
  return project;
}

// A workbench whose shell is ready; a busy machine may take longer than the tests'
// start-up wait, which is no figure of these benchmarks.
export async function launchWorkbench(display, options = {}) {
  const workbench = await Workbench.launch(display, { ...options, waitForShell: false });
  try {
    if (options.waitForShell !== false) await workbench.waitForTerminal('[KETRIL SHELL READY]', 120000);
  } catch (error) {
    await workbench.close();
    throw error;
  }
  return workbench;
}
