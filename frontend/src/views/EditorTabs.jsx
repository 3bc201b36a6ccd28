// The editor area's contents: the tab strip and the code editor. For now it only
// holds the tab strip's element reference that the root view keeps; the tabs and
// the editor are drawn here once they are built.

export function EditorArea({ tabStripRef }) {
  return <div className="tab-container" ref={tabStripRef} />;
}
