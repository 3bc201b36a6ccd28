import { describe, expect, it } from 'vitest';
import { createLogStore, displayText } from './terminalLog.js';

const allRows = (log) => log.rows(0, log.rowCount());

describe('terminal log store', () => {
  it('continues a line that a chunk left open', () => {
    const log = createLogStore('[SYSTEM] KETRIL IDE READY\n');
    log.append('Resolving depend');
    log.append('encies...\nGot dep');
    log.append('endencies!\n');
    expect(allRows(log)).toEqual([
      '[SYSTEM] KETRIL IDE READY',
      'Resolving dependencies...',
      'Got dependencies!',
    ]);
    expect(log.lineCount()).toBe(3);
  });

  it('gives back every byte exactly as appended', () => {
    const chunks = ['a\r\n', '\tb\n\n', 'caf\u00e9 \u2022 ', '\u{1F600}', '\n\n', 'tail without feed'];
    const log = createLogStore('');
    for (const chunk of chunks) log.append(chunk);
    const whole = chunks.join('');
    expect(log.text()).toBe(whole);
    expect(log.tail(8)).toBe(whole.slice(-8));
    expect(log.byteCount()).toBe(new TextEncoder().encode(whole).length);
  });

  it('empties on clear, and the next text starts at the top', () => {
    const log = createLogStore('ready\n');
    log.append('half a line');
    log.clear();
    expect(log.text()).toBe('');
    expect(log.rowCount()).toBe(0);
    expect(log.byteCount()).toBe(0);
    log.append('>> [START] Downloading x.zip\n');
    expect(log.rows(0, 5)).toEqual(['>> [START] Downloading x.zip']);
  });

  it('wraps lines into rows of the column width, tabs to 8 and CR dropped', () => {
    const cases = [
      // [line, rows at 10 columns]
      ['', ['']],
      ['0123456789', ['0123456789']],
      ['0123456789A', ['0123456789', 'A']],
      ['x'.repeat(25), ['x'.repeat(10), 'x'.repeat(10), 'x'.repeat(5)]],
      ['a\tb', ['a       b']],
      ['abcdefgh\tZ', ['abcdefgh  ', '      Z']],
      ['done\r', ['done']],
    ];
    for (const [line, rows] of cases) {
      const log = createLogStore('', { columns: 10 });
      log.append(`${line}\n`);
      expect(allRows(log), JSON.stringify(line)).toEqual(rows);
    }
  });

  it('rebuilds the row offsets when the width changes', () => {
    const log = createLogStore('', { columns: 10 });
    log.append(`${'a'.repeat(20)}\nshort\n${'b'.repeat(7)}`);
    expect(log.rowCount()).toBe(4);
    expect(log.setColumns(10)).toBe(false);
    expect(log.setColumns(4)).toBe(true);
    expect(allRows(log)).toEqual(['aaaa', 'aaaa', 'aaaa', 'aaaa', 'aaaa', 'shor', 't', 'bbbb', 'bbb']);
    expect(log.rows(6, 2)).toEqual(['t', 'bbbb']);
    log.append('b\nnext\n');
    expect(log.rows(7, 5)).toEqual(['bbbb', 'bbbb', 'next']);
  });

  it('keeps its line index right past many growths of its arrays', () => {
    const log = createLogStore('', { columns: 10 });
    const lines = Array.from({ length: 20000 }, (_, i) => `line ${String(i).padStart(6, '0')}\t!`);
    log.append(lines.join('\n') + '\n');
    expect(log.lineCount()).toBe(20000);
    expect(log.rowCount()).toBe(40000); // 17 columns each
    log.setColumns(20);
    expect(log.rowCount()).toBe(20000);
    expect(log.rows(12345, 2)).toEqual(['line 012345     !', 'line 012346     !']);
  });

  it('draws the same rows however the output was cut into chunks', () => {
    const text = 'col1\tcol2\r\nprogress 10%\rprogress 99%\r\n' + 'w'.repeat(23) + '\n\t\tx\nend';
    const whole = createLogStore('', { columns: 7 });
    whole.append(text);
    const expected = allRows(whole);
    for (let cut = 1; cut < text.length; cut++) {
      const split = createLogStore('', { columns: 7 });
      split.append(text.slice(0, cut));
      split.append(text.slice(cut));
      expect(allRows(split), `cut at ${cut}`).toEqual(expected);
    }
    expect(expected[expected.length - 1]).toBe('end');
  });

  it('tells its subscribers whether the text or only the layout changed', () => {
    const log = createLogStore('');
    const kinds = [];
    const off = log.subscribe((kind) => kinds.push(kind));
    log.append('x');
    log.setColumns(20);
    log.clear();
    off();
    log.append('y');
    expect(kinds).toEqual(['text', 'layout', 'text']);
  });

  it('expands tabs from the column where they stand', () => {
    expect(displayText('\t')).toBe(' '.repeat(8));
    expect(displayText('1234567\t8')).toBe('1234567 8');
    expect(displayText('a\r\tb')).toBe('a       b');
  });
});
