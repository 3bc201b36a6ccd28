import { describe, expect, it } from 'vitest';
import { fuzzyFilter, fuzzyScore } from './fuzzy.js';

describe('fuzzyScore', () => {
  it.each([
    ['', 'lib/main.dart', true],
    ['main', 'lib/main.dart', true],
    ['MAIN', 'lib/main.dart', true],
    ['lmd', 'lib/main.dart', true],
    ['l m', 'lib/main.dart', true],
    ['mian', 'lib/main.dart', false],
    ['main.dartx', 'lib/main.dart', false],
    ['zz', 'lib/main.dart', false],
  ])('%j against %j matches: %s', (query, path, matches) => {
    expect(fuzzyScore(query, path) !== null).toBe(matches);
  });

  it.each([
    // query, better, worse
    ['main', 'lib/main.dart', 'lib/m_a_i_n.dart'], // consecutive characters
    ['main', 'lib/xmxaxixn/main.dart', 'lib/mxaxixn.dart'], // a later, consecutive run is found
    ['home', 'lib/screens/home.dart', 'home/lib/x.dart'], // in the name rather than a folder
    ['ws', 'lib/widget_shelf.dart', 'lib/awesome.dart'], // word starts
  ])('%j prefers %j to %j', (query, better, worse) => {
    expect(fuzzyScore(query, better)).toBeGreaterThan(fuzzyScore(query, worse));
  });
});

describe('fuzzyFilter', () => {
  it('keeps the matches, best first, shorter first among equals, up to the limit', () => {
    const paths = ['test/widget_test.dart', 'lib/main.dart', 'lib/src/main.dart', 'pubspec.yaml', 'lib/m/a/i/n.txt'];
    expect(fuzzyFilter('main', paths)).toEqual(['lib/main.dart', 'lib/src/main.dart', 'lib/m/a/i/n.txt']);
    expect(fuzzyFilter('main', paths, 1)).toEqual(['lib/main.dart']);
    expect(fuzzyFilter('', paths)).toHaveLength(5);
  });
});
