// Calls `changed()` whenever the open project changes after the first render (not for
// the project the page starts with): a service that keeps per-project processes lets the
// old project's go and starts over.
import { useEffect, useRef } from 'react';

export function useProjectChange(projectPath, changed) {
  const seen = useRef(projectPath);
  useEffect(() => {
    if (seen.current === projectPath) return;
    seen.current = projectPath;
    changed();
  }, [projectPath, changed]);
}
