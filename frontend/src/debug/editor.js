// What debugging adds to the code editor: a click in the glyph margin sets or clears a
// breakpoint, a right-click there edits its condition, hit count and log message, and
// hovering a name while the program is stopped shows its value.
const GLYPH_MARGIN = 2; // the editor's MouseTargetType.GUTTER_GLYPH_MARGIN

// `debug`: the debug session service; `pathOf(model)` the file a model holds.
export function attachDebugEditor(editor, monaco, { debug, pathOf }) {
  const glyphTarget = (event) => {
    const target = event?.target;
    const type = target?.type;
    const margin = monaco.editor.MouseTargetType?.GUTTER_GLYPH_MARGIN ?? GLYPH_MARGIN;
    if (type !== margin || !target.position) return null;
    const path = pathOf(editor.getModel());
    return path ? { path, line: target.position.lineNumber } : null;
  };
  const disposables = [
    editor.onMouseDown((event) => {
      if (event.event?.rightButton) return;
      const at = glyphTarget(event);
      if (at) debug.toggleBreakpoint(at.path, at.line);
    }),
    editor.onContextMenu((event) => {
      const at = glyphTarget(event);
      if (at) debug.setEditing(at);
    }),
    monaco.languages.registerHoverProvider('*', {
      async provideHover(model, position) {
        if (debug.snapshot().status !== 'stopped') return null;
        const word = model.getWordAtPosition(position);
        if (!word) return null;
        const value = await debug.hover(word.word);
        if (value === null) return null;
        return {
          range: { startLineNumber: position.lineNumber, startColumn: word.startColumn, endLineNumber: position.lineNumber, endColumn: word.endColumn },
          contents: [{ value: `\`${word.word}\` = ${value.replace(/[\\`*_{}[\]<>()#+\-.!|]/g, '\\$&')}` }],
        };
      },
    }),
  ];
  debug.decorate();
  return () => disposables.forEach((one) => one?.dispose?.());
}
