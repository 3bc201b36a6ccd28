import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, waitFor, within } from '@testing-library/react';
import { mounted } from '@monaco-editor/react';
import { GUARD_LINE, READY_LINE, Root } from './Root.jsx';
import { splitMatch } from './SearchPanel.jsx';
import { handleStartCalls, logText, menuEntry, handleTextReads } from '../test/page.js';

const transport = window.__ketrilTransport;
const ROOT = '/p/app';

describe('splitMatch', () => {
  it.each([
    ['  int count = 0;', 7, 'count', {}, ['  int ', 'count', ' = 0;']],
    ['  int COUNT = 0;', 7, 'count', {}, ['  int ', 'COUNT', ' = 0;']],
    ['  int COUNT = 0;', 7, 'count', { caseSensitive: true }, ['  int COUNT = 0;', '', '']],
    ['a = b12 + c', 5, 'b\\d+', { regex: true }, ['a = ', 'b12', ' + c']],
    ['a = b12', 5, 'b(', { regex: true }, ['a = b12', '', '']],
    ['é🙂 x count', 6, 'count', {}, ['é🙂 x ', 'count', '']], // columns count characters, not UTF-16 units
    ['short', 40, 'x', {}, ['short', '', '']],
  ])('%j at column %i for %j %j', (text, column, pattern, options, parts) => {
    expect(splitMatch(text, column, pattern, options)).toEqual(parts);
  });
});

function renderProject() {
  handleStartCalls();
  transport.handle('OpenFolderToDepth', { name: 'app', path: ROOT, isDir: true, children: null });
  transport.handle('GetProjectSummary', { name: 'app', hasPubspec: true });
  handleTextReads(() => 'line 1\nline 2\n  int count = 0;\nline 4');
  const view = render(<Root />);
  fireEvent.click(menuEntry('File', 'Open Folder'));
  return view;
}

const ctrlShiftF = () => fireEvent.keyDown(window, { key: 'F', ctrlKey: true, shiftKey: true });
const lastCall = (op) => transport.sent.filter((sent) => sent.op === op).at(-1);
const results = (id, rows) => ({ k: 'e', n: 'search_results', d: [id, rows] });
const done = (id, summary) => ({ k: 'e', n: 'search_done', d: [id, summary] });
const row = (path, line, column, text) => ({ path, line, column, text });

async function startSearch(container, pattern) {
  const input = container.querySelector('.search-input');
  fireEvent.change(input, { target: { value: pattern } });
  fireEvent.keyDown(input, { key: 'Enter' });
  await waitFor(() => expect(lastCall('SearchProject')?.args[1]).toBe(pattern));
  return lastCall('SearchProject');
}

describe('project search', () => {
  it('streams results grouped by file, cancels, and opens a row at its line', async () => {
    const { container } = renderProject();
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toHaveLength(1));
    expect(ctrlShiftF()).toBe(false);
    expect(container.querySelector('.tree-box')).toBeNull(); // in the explorer's place
    expect(document.activeElement).toBe(container.querySelector('.search-input'));
    fireEvent.click(within(container.querySelector('.search-toggles')).getByLabelText('Regular expression'));

    const call = await startSearch(container, 'co+unt');
    expect(call.args).toEqual([ROOT, 'co+unt', '{"regex":true,"caseSensitive":false}']);
    // Results may come before the id does; another search's events are dropped.
    await act(async () =>
      transport.deliver([
        results('s0', [row('old.dart', 1, 1, 'old')]),
        results('s1', [row('lib/main.dart', 3, 7, '  int count = 0;')]),
        { k: 'r', id: call.id, ok: true, v: 's1' },
        results('s1', [row('lib/main.dart', 9, 1, 'count++;'), row('test/a_test.dart', 2, 3, '//count')]),
      ]),
    );
    const panel = within(container.querySelector('.search-panel'));
    expect(container.querySelector('.search-count').textContent).toBe('Searching\u2026 3 matches in 2 files');
    expect([...container.querySelectorAll('.search-file-name')].map((e) => e.textContent)).toEqual(['main.dart', 'a_test.dart']);
    expect([...container.querySelectorAll('.search-row')].map((e) => e.textContent)).toEqual([
      '3:   int count = 0;',
      '9: count++;',
      '2: //count',
    ]);
    expect(container.querySelector('.search-row mark').textContent).toBe('count');

    fireEvent.click(panel.getByText('Cancel'));
    expect(transport.calls('CancelSearch')).toEqual([['s1']]);
    act(() => transport.deliver([done('s1', { files: 40, matches: 3, truncated: false, cancelled: true, error: null })]));
    expect(container.querySelector('.search-count').textContent).toBe('3 matches in 2 files (cancelled)');
    expect(panel.queryByText('Cancel')).toBeNull();

    fireEvent.click(container.querySelector('.search-row'));
    await waitFor(() => expect(container.querySelector('.tab.active .tab-name')?.textContent).toBe('main.dart'));
    expect(transport.calls('ReadFileForEditor')).toEqual([[`${ROOT}/lib/main.dart`]]);
    await waitFor(() => expect(mounted.current?.revealed).toBe(3));
    expect(mounted.current.getPosition()).toEqual({ lineNumber: 3, column: 7 });

    fireEvent.click(container.querySelector('.search-close'));
    expect(container.querySelector('.tree-box')).not.toBeNull();
  });

  it('cancels a running search when a new one starts and shows an error that ends one', async () => {
    const { container } = renderProject();
    await waitFor(() => expect(transport.calls('GetProjectSummary')).toHaveLength(1));
    ctrlShiftF();
    const first = await startSearch(container, 'a');
    await act(async () => transport.deliver([{ k: 'r', id: first.id, ok: true, v: '1' }]));
    const second = await startSearch(container, '(');
    expect(transport.calls('CancelSearch')).toEqual([['1']]);
    await act(async () =>
      transport.deliver([
        { k: 'r', id: second.id, ok: true, v: '2' },
        results('1', [row('late.dart', 1, 1, 'a')]),
        done('2', { files: 0, matches: 0, truncated: false, cancelled: false, error: 'invalid regular expression: (' }),
      ]),
    );
    expect(container.querySelector('.search-error').textContent).toBe('invalid regular expression: (');
    expect(container.querySelectorAll('.search-row')).toHaveLength(0);
  });

  it('is refused without a project', async () => {
    handleStartCalls();
    const { container } = render(<Root />);
    ctrlShiftF();
    expect(container.querySelector('.search-panel')).toBeNull();
    expect(await logText()).toBe(READY_LINE + GUARD_LINE);
  });
});
