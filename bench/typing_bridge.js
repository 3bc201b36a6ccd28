// A stand-in for the host's side of the page channel, so that bench/typing can show the
// built page in a browser without the back end. bench/typing serves it ahead of the
// page's own scripts, after a line that sets `window.__typingProject` to
// { root, files: { relative path: text } } (the project the real window opened).
// Calls are answered at once: a folder call with that project's tree, a file read with
// its text, a list call with an empty list, every other call with null.
(() => {
  const project = window.__typingProject ?? { root: '/bench', files: {} };
  const root = project.root;

  // The tree as the back end reports it: { name, path, isDir, children }, folders first.
  function tree() {
    const top = { name: root.split('/').pop(), path: root, isDir: true, children: [] };
    for (const relative of Object.keys(project.files).sort()) {
      let folder = top;
      const parts = relative.split('/');
      parts.forEach((name, index) => {
        const path = `${folder.path}/${name}`;
        const isDir = index < parts.length - 1;
        let node = folder.children.find((child) => child.name === name);
        if (!node) {
          node = isDir ? { name, path, isDir, children: [] } : { name, path, isDir };
          folder.children.push(node);
        }
        folder = node;
      });
    }
    const order = (node) => {
      if (!node.isDir) return;
      node.children.sort((a, b) => (a.isDir === b.isDir ? a.name.localeCompare(b.name) : a.isDir ? -1 : 1));
      node.children.forEach(order);
    };
    order(top);
    return top;
  }

  function find(node, path) {
    if (node.path === path) return node;
    for (const child of node.children ?? []) {
      const found = find(child, path);
      if (found) return found;
    }
    return null;
  }

  const answers = {
    // The whole tree, read to every depth: the page takes it as it takes a partial one.
    OpenFolder: () => tree(),
    RefreshFolder: () => tree(),
    OpenFolderToDepth: () => tree(),
    RefreshFolderToDepth: () => tree(),
    // One level, as the back end lists a folder: the entries without their children.
    ListFolder: (path) => (find(tree(), path)?.children ?? []).map(({ name, path: at, isDir }) => ({ name, path: at, isDir })),
    ReadFileForEditor: (path) => {
      const text = project.files[path.slice(root.length + 1)] ?? '';
      return { kind: 'text', text, size: new TextEncoder().encode(text).length };
    },
    GetFlutterVersion: () => 'Flutter 3.24.0',
    GetCommandHistory: () => [],
    GetExtensions: () => [],
    GetDevices: () => [],
  };

  let receiver = null;
  window.__ketrilTransport = {
    setReceiver(callback) {
      receiver = callback;
    },
    send(text) {
      const { id, op, args } = JSON.parse(text);
      const answer = answers[op];
      const reply = { k: 'r', id, ok: true, v: answer ? answer(...args) : null };
      // Delivered in a task of its own, as the host delivers its batches.
      setTimeout(() => receiver?.([reply]), 0);
    },
  };
})();
