import { describe, expect, it } from 'vitest';
import { languageForFile } from './languages.js';

describe('the editor language of a file', () => {
  it.each([
    ['main.dart', 'dart'],
    ['/p/app/lib/MAIN.DART', 'dart'],
    ['pubspec.yaml', 'yaml'],
    ['analysis_options.yml', 'yaml'],
    ['/p/app/pubspec.lock', 'yaml'],
    ['other.lock', 'plaintext'],
    ['package.json', 'json'],
    ['intl_en.arb', 'json'],
    ['README.md', 'markdown'],
    ['AndroidManifest.xml', 'xml'],
    ['Info.plist', 'xml'],
    ['MainActivity.kt', 'kotlin'],
    ['build.gradle.kts', 'kotlin'],
    ['AppDelegate.swift', 'swift'],
    ['Plugin.java', 'java'],
    ['build.gradle', 'java'],
    ['index.html', 'html'],
    ['styles.css', 'css'],
    ['flutter_bootstrap.js', 'javascript'],
    ['tool.mjs', 'javascript'],
    ['run.sh', 'shell'],
    ['runner.c', 'c'],
    ['runner.h', 'c'],
    ['win32_window.cpp', 'cpp'],
    ['utils.cc', 'cpp'],
    ['flutter_window.hpp', 'cpp'],
    ['C:\\app\\windows\\runner\\main.cpp', 'cpp'],
    ['.gitignore', 'plaintext'],
    ['Makefile', 'plaintext'],
    ['notes.txt', 'plaintext'],
    ['archive.tar.gz', 'plaintext'],
    ['', 'plaintext'],
  ])('%s is %s', (name, language) => {
    expect(languageForFile(name)).toBe(language);
  });
});
