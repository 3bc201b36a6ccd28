// The code editor's language for a file, from its name alone. Whole names are looked
// up first (lock files and the like), then the last extension, case-insensitively.
// Anything unknown is plain text. Every id here has its grammar bundled (monaco.js).

const BY_NAME = new Map([['pubspec.lock', 'yaml']]);

const BY_EXTENSION = new Map([
  ['dart', 'dart'],
  ['yaml', 'yaml'],
  ['yml', 'yaml'],
  ['json', 'json'],
  ['arb', 'json'],
  ['md', 'markdown'],
  ['xml', 'xml'],
  ['plist', 'xml'],
  ['kt', 'kotlin'],
  ['kts', 'kotlin'],
  ['swift', 'swift'],
  ['java', 'java'],
  // The editor has no Groovy grammar; Java's colours Gradle scripts well enough.
  ['gradle', 'java'],
  ['groovy', 'java'],
  ['html', 'html'],
  ['htm', 'html'],
  ['css', 'css'],
  ['js', 'javascript'],
  ['mjs', 'javascript'],
  ['sh', 'shell'],
  ['c', 'c'],
  ['h', 'c'],
  ['cc', 'cpp'],
  ['cpp', 'cpp'],
  ['hpp', 'cpp'],
]);

export const PLAIN_TEXT = 'plaintext';

export function languageForFile(name) {
  const base = String(name ?? '').split(/[\\/]/).pop().toLowerCase();
  if (BY_NAME.has(base)) return BY_NAME.get(base);
  const dot = base.lastIndexOf('.');
  if (dot < 0) return PLAIN_TEXT;
  return BY_EXTENSION.get(base.slice(dot + 1)) ?? PLAIN_TEXT;
}
