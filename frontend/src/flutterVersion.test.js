import { describe, expect, it } from 'vitest';
import { extractFlutterVersion } from './flutterVersion.js';

describe('extractFlutterVersion', () => {
  it.each([
    ['Flutter Unknown', 'Unknown'],
    [
      'Flutter 3.24.0 • channel stable • https://github.com/flutter/flutter.git\nFramework • revision 80c2e84975\nTools • Dart 3.5.0 • DevTools 2.37.2',
      '3.24.0',
    ],
    ['Flutter', ''],
    ['Flutter 3.10 • channel beta', '3.10'],
    ['  Flutter  Flutter beta • x 1.2', 'Flutter beta'],
    ['Flutter 10.200.3000-pre', '10.200.3000'],
    ['version ١.٢.٣ • arabic digits do not count', 'version ١.٢.٣'],
  ])('%j shows %j', (report, shown) => {
    expect(extractFlutterVersion(report)).toBe(shown);
  });
});
