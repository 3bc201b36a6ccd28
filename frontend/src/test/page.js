// What the page tests share: the answers to the page's own start-up calls, the way a
// person reaches a menu entry, and the terminal log's text.
import { screen, within } from '@testing-library/react';

const transport = window.__ketrilTransport;

// Answers the editor's file reads with text files whose text `read(path)` gives; an
// Error it throws rejects the read.
export function handleTextReads(read) {
  transport.handle('ReadFileForEditor', (path) => {
    const text = read(path);
    return { kind: 'text', text, size: text.length };
  });
}

// Answers the calls the page makes when it mounts, and takes the unsaved text it keeps.
export function handleStartCalls({ version = 'Flutter 3.24.0', tools = [], extensions = [], unsaved = [] } = {}) {
  transport.handle('GetFlutterVersion', version);
  transport.handle('GetToolsByVersion', tools);
  transport.handle('GetExtensions', extensions);
  transport.handle('GetUnsavedTexts', unsaved);
  transport.handle('KeepUnsavedText', () => undefined);
  transport.handle('DropUnsavedText', () => undefined);
}

// The entry `entry` of the top-bar menu labelled `menu`.
export function menuEntry(menu, entry) {
  const label = screen.getByText(menu, { selector: '.menu-label' });
  return within(label.closest('.menu')).getByText(entry, { selector: '.drop p' });
}

// The terminal's text once everything written to it so far has been parsed.
export async function logText() {
  await window.__ketrilTerminal.settled();
  return window.__ketrilTerminal.text();
}
