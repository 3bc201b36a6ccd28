// What the servers report about the project's files: their diagnostics per file, the
// counts for the status line and the Problems view's groups. Views read it through
// `subscribe`, told at most once per animation frame however many files were
// published in it, so a server that floods diagnostics costs one redraw a frame.

const SEVERITY_ORDER = { 1: 0, 2: 1, 3: 2, 4: 3 };
const severityRank = (diagnostic) => SEVERITY_ORDER[diagnostic.severity] ?? 0;

const nextFrame =
  typeof requestAnimationFrame === 'function' ? (task) => requestAnimationFrame(task) : (task) => setTimeout(task, 16);

export function createProblems() {
  const byFile = new Map(); // `${language}\n${path}` -> { language, path, uri, diagnostics }
  const listeners = new Set();
  let version = 0;
  let scheduled = false;

  const changed = () => {
    version += 1;
    if (scheduled) return;
    scheduled = true;
    nextFrame(() => {
      scheduled = false;
      for (const listener of [...listeners]) listener();
    });
  };

  return {
    // Replaces the diagnostics of one file from one language's server.
    publish(language, path, uri, diagnostics) {
      const key = `${language}\n${path}`;
      const list = Array.isArray(diagnostics) ? diagnostics : [];
      if (list.length === 0) {
        if (!byFile.delete(key)) return;
      } else {
        byFile.set(key, { language, path, uri, diagnostics: list });
      }
      changed();
    },

    // Forgets every diagnostic of a language (its server stopped or restarts).
    clear(language) {
      let any = false;
      for (const [key, entry] of byFile) {
        if (entry.language !== language) continue;
        byFile.delete(key);
        any = true;
      }
      if (any) changed();
    },

    diagnosticsOf(language, path) {
      return byFile.get(`${language}\n${path}`)?.diagnostics ?? [];
    },

    files: () => [...byFile.values()],
    version: () => version,

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The counts of errors, warnings and information notes over every file.
export function countProblems(files) {
  const counts = { errors: 0, warnings: 0, infos: 0, hints: 0 };
  for (const file of files) {
    for (const diagnostic of file.diagnostics) {
      const severity = diagnostic.severity ?? 1;
      if (severity === 1) counts.errors += 1;
      else if (severity === 2) counts.warnings += 1;
      else if (severity === 3) counts.infos += 1;
      else counts.hints += 1;
    }
  }
  return counts;
}

const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

// "2 errors, 1 warning", "No problems" when there are neither errors, warnings nor
// information notes (hints are the server's suggestions, not problems).
export function problemsText({ errors, warnings, infos }) {
  const parts = [];
  if (errors > 0) parts.push(plural(errors, 'error'));
  if (warnings > 0) parts.push(plural(warnings, 'warning'));
  if (infos > 0) parts.push(plural(infos, 'info'));
  return parts.length === 0 ? 'No problems' : parts.join(', ');
}

// The Problems view's groups: one per file, files with errors first (then by how bad
// their worst problem is, then by path); inside a file the worst first, then by place.
export function problemGroups(files) {
  const groups = files.map((file) => {
    const items = file.diagnostics
      .map((diagnostic) => ({
        severity: diagnostic.severity ?? 1,
        message: String(diagnostic.message ?? ''),
        source: diagnostic.source,
        line: (diagnostic.range?.start?.line ?? 0) + 1,
        column: (diagnostic.range?.start?.character ?? 0) + 1,
        rank: severityRank(diagnostic),
      }))
      .sort((a, b) => a.rank - b.rank || a.line - b.line || a.column - b.column);
    return { path: file.path, language: file.language, items, worst: items.length > 0 ? items[0].rank : 9 };
  });
  return groups
    .filter((group) => group.items.length > 0)
    .sort((a, b) => a.worst - b.worst || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}
