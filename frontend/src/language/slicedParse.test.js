import { describe, expect, it, vi } from 'vitest';
import { LARGE_MESSAGE, parseMessage } from './slicedParse.js';

// Items whose strings hold what the cutting must not cut at: commas, brackets, braces,
// escaped quotes and backslashes, and text past ASCII.
function largeAnswer(extra = {}) {
  const items = [];
  for (let index = 0; JSON.stringify(items).length < LARGE_MESSAGE * 1.5; index++) {
    items.push({ label: `w${index}, [x] {y}`, detail: 'say "hi" \\ ok 😀中', data: { list: [1, [2, 3], { a: ']' }] }, n: index });
  }
  return { jsonrpc: '2.0', id: 3, result: { isIncomplete: false, items, ...extra } };
}

describe('parsing server messages', () => {
  it.each([
    ['a small message', { jsonrpc: '2.0', method: 'x', params: { items: [1, 2] } }],
    ['a large completion answer', largeAnswer()],
    ['a large completion answer with fields after its items', largeAnswer({ itemDefaults: { editRange: { start: 1 } } })],
    ['a large answer with an empty list', { jsonrpc: '2.0', id: 1, result: { items: [], pad: 'x'.repeat(LARGE_MESSAGE) } }],
    ['a large notification that names "items" inside it', { jsonrpc: '2.0', method: 'n', params: { text: '"items":[1,2]', pad: 'y'.repeat(LARGE_MESSAGE) } }],
  ])('gives %s as a whole parse does', async (_name, message) => {
    for (const text of [JSON.stringify(message), JSON.stringify(message, null, 1)]) expect(await parseMessage(text)).toEqual(JSON.parse(text));
  });

  it('parses a large answer in pieces, with or without spaces around the colon of its items', async () => {
    const compact = JSON.stringify(largeAnswer());
    for (const text of [compact, compact.replace('"items":[', '"items" :  [')]) {
      const parse = vi.spyOn(JSON, 'parse');
      try {
        expect(await parseMessage(text)).toEqual(JSON.parse(text));
        const longest = Math.max(...parse.mock.calls.slice(0, -1).map(([piece]) => piece.length));
        expect(longest).toBeLessThan(text.length / 2);
      } finally {
        parse.mockRestore();
      }
    }
  });

  it.each([
    ['a small body', '{"jsonrpc":'],
    ['a large body', `{"jsonrpc":"2.0","id":1,"result":{"items":[${'{"a":1},'.repeat(LARGE_MESSAGE / 8)}{"a":}]}}`],
  ])('rejects %s that is not JSON', async (_name, text) => {
    await expect(parseMessage(text)).rejects.toBeInstanceOf(SyntaxError);
  });
});
