import { describe, expect, it } from 'vitest';
import { isWithin, joinPath, renamedPath } from './documents.js';

describe('paths of open tabs after a rename or delete', () => {
  it.each([
    ['/p/app/lib', '/p/app/lib', true],
    ['/p/app/lib/main.dart', '/p/app/lib', true],
    ['/p/app/lib2/main.dart', '/p/app/lib', false],
    ['/p/app/li', '/p/app/lib', false],
    ['/p/app/lib/a', '/p/app/lib/', true],
    ['C:\\app\\lib\\main.dart', 'C:\\app\\lib', true],
    ['C:\\app\\library.dart', 'C:\\app\\lib', false],
  ])('%s lies within %s: %s', (path, root, within) => {
    expect(isWithin(path, root)).toBe(within);
  });

  it.each([
    ['/p/app/lib/main.dart', '/p/app/lib/main.dart', 'app.dart', '/p/app/lib/app.dart'],
    ['/p/app/lib/main.dart', '/p/app/lib', 'src', '/p/app/src/main.dart'],
    ['/p/app/lib/x/y.dart', '/p/app/lib', 'src', '/p/app/src/x/y.dart'],
    ['C:\\app\\lib\\main.dart', 'C:\\app\\lib', 'src', 'C:\\app\\src\\main.dart'],
  ])('%s after renaming %s to %s is %s', (path, from, newName, moved) => {
    expect(renamedPath(path, from, newName)).toBe(moved);
  });
});

describe('joinPath', () => {
  it.each([
    ['/p/app', 'lib/main.dart', '/p/app/lib/main.dart'],
    ['/', 'a.txt', '/a.txt'],
    ['C:\\app', 'lib/main.dart', 'C:\\app\\lib\\main.dart'],
    ['C:/app', 'lib/main.dart', 'C:/app/lib/main.dart'],
  ])('%j + %j is %j', (root, relative, full) => {
    expect(joinPath(root, relative)).toBe(full);
  });
});
