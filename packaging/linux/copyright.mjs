// Writes the package's copyright file (Debian's machine-readable format) to standard
// output: the workbench itself, the JSON library compiled into it, and every npm package
// the page is built from (the lock file's packages that are not development tools), each
// with the licence text and notices it ships.
//
// Usage: node copyright.mjs FRONTEND_FOLDER JSON_HEADERS JSON_COPYRIGHT
//   FRONTEND_FOLDER: the page's folder, with package-lock.json and node_modules/
//   JSON_HEADERS: the JSON library's installed header folder (/usr/include/nlohmann)
//   JSON_COPYRIGHT: that library's Debian copyright file, whose Expat text is copied

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const COMMON_LICENCES = '/usr/share/common-licenses';
const [frontend, jsonHeaders, jsonCopyright] = process.argv.slice(2);
if (!frontend || !jsonHeaders || !jsonCopyright) {
  console.error('usage: node copyright.mjs FRONTEND_FOLDER JSON_HEADERS JSON_COPYRIGHT');
  process.exit(2);
}

// A field's continuation lines: each starts with a space, and an empty line is " .".
function body(text) {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, '    ')
    .split('\n')
    .map((line) => line.trimEnd())
    .join('\n')
    .replace(/^\n+|\n+$/g, '')
    .split('\n')
    .map((line) => (line === '' ? ' .' : ` ${line}`))
    .join('\n');
}

// An SPDX expression in the copyright format's words: "or" and "and", no outer brackets.
function licenceName(spdx) {
  return String(spdx)
    .replace(/^\((.*)\)$/, '$1')
    .replace(/\bOR\b/g, 'or')
    .replace(/\bAND\b/g, 'and');
}

// The "Copyright ..." lines of a licence text, without the word and its sign.
function copyrightHolders(text) {
  const holders = [];
  for (const line of text.split(/\r?\n/)) {
    const found = /^\s*(?:copyright\s*(?:\(c\)|©)|©)\s*(\S.*)$/i.exec(line) ?? /^\s*copyright\s+(\d.*)$/i.exec(line);
    if (found && !holders.includes(found[1].trim())) holders.push(found[1].trim());
  }
  return holders;
}

function filesMatching(folder, pattern) {
  return readdirSync(folder)
    .filter((name) => pattern.test(name))
    .sort()
    .map((name) => join(folder, name));
}

const paragraphs = [];
paragraphs.push(`Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KETRIL Universal Builder
Upstream-Contact: The Ketril team <team@ketril-builder.example>`);

paragraphs.push(`Files: *
Copyright: The Ketril team
License: proprietary
 All rights reserved by the Ketril team; no licence to copy, change or pass on this
 program has been published yet.`);

// The JSON library is a set of headers, so its code is part of the program: its authors
// are those its headers name, and the licence text is the one Debian ships with it.
function headerFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? headerFiles(join(folder, entry.name)) : [join(folder, entry.name)],
  );
}
const jsonHolders = new Set();
const jsonLicences = new Set();
for (const file of headerFiles(jsonHeaders).sort()) {
  const text = readFileSync(file, 'utf8');
  for (const found of text.matchAll(/SPDX-FileCopyrightText:\s*(.+)$/gm)) jsonHolders.add(found[1].trim());
  for (const found of text.matchAll(/SPDX-License-Identifier:\s*(\S+)/g)) jsonLicences.add(found[1]);
}
if (jsonHolders.size === 0 || [...jsonLicences].join() !== 'MIT') {
  console.error(`${jsonHeaders}: expected MIT-licensed headers with their authors, found ${[...jsonLicences].join(', ') || 'none'}`);
  process.exit(1);
}
// Debian calls the MIT licence "Expat"; its text is the standalone paragraph of that name.
const expat = readFileSync(jsonCopyright, 'utf8')
  .split(/\n[ \t]*\n/)
  .find((paragraph) => /^License: Expat\n /.test(paragraph));
if (!expat) {
  console.error(`${jsonCopyright}: no Expat licence text`);
  process.exit(1);
}
paragraphs.push(`Files: nlohmann/*
Copyright: ${[...jsonHolders].join('\n ')}
License: Expat
Comment: The JSON library's headers (Debian package nlohmann-json3-dev), compiled into the program.`);

const lock = JSON.parse(readFileSync(join(frontend, 'package-lock.json'), 'utf8'));
const carried = Object.entries(lock.packages ?? {})
  .filter(([path, entry]) => path !== '' && !entry.dev)
  .map(([path, entry]) => ({ path, name: path.replace(/^.*node_modules\//, ''), version: entry.version }))
  .sort((a, b) => a.name.localeCompare(b.name));

let missing = 0;
for (const { path, name, version } of carried) {
  const folder = join(frontend, path);
  if (!existsSync(join(folder, 'package.json'))) {
    console.error(`${name}: not installed in ${frontend}/node_modules (run npm ci)`);
    missing += 1;
    continue;
  }
  const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
  const licenceFiles = filesMatching(folder, /^(licen[cs]e|copying)(\.(md|txt))?$/i);
  const noticeFiles = filesMatching(folder, /^third-?party-?notices(\.(md|txt))?$/i);
  if (licenceFiles.length === 0 || !manifest.license) {
    console.error(`${name}: no licence file or licence field`);
    missing += 1;
    continue;
  }
  const licenceText = licenceFiles.map((file) => readFileSync(file, 'utf8')).join('\n\n');
  const holders = copyrightHolders(licenceText);
  // Licences whose texts every Debian system has are referred to, not copied.
  const names = licenceName(manifest.license).split(/\s+(?:or|and)\s+/);
  const common = names.every((licence) => existsSync(join(COMMON_LICENCES, licence)));
  const terms = common
    ? `Licensed under ${licenceName(manifest.license)}.\n\nOn Debian systems, the full text of each licence is in ${names
        .map((licence) => join(COMMON_LICENCES, licence))
        .join(' and ')}.`
    : licenceText;
  const notices = noticeFiles.map((file) => readFileSync(file, 'utf8')).join('\n\n');
  paragraphs.push(`Files: frontend/node_modules/${name}/*
Copyright: ${holders.length ? holders.join('\n ') : `The authors of ${name}`}
License: ${licenceName(manifest.license)}
${body(notices ? `${terms}\n\nThird-party notices of ${name}:\n\n${notices}` : terms)}
Comment: npm package ${name} ${version}, part of the page built into the program.`);
}
if (missing > 0) process.exit(1);

paragraphs.push(expat);
process.stdout.write(`${paragraphs.join('\n\n')}\n`);
