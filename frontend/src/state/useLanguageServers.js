// The language servers for the views: the status line's texts, the Problems list, the
// servers' notices and questions, workspace symbols, Restart and the settings file.
// The work is in languageServers.js; this hook ties it to the tabs, the project and
// the terminal log.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { App } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { countProblems, problemGroups, problemsText } from '../language/problems.js';
import { analysisText, createLanguageServers } from './languageServers.js';
import { editorFile } from './useTabs.js';
import { useProjectChange } from './useProjectChange.js';

const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// Reads a file's text for a server; a file that is not text cannot be edited or sent.
function readText(path) {
  return App.ReadFileForEditor(path).then((reply) => {
    const file = editorFile(reply);
    if (file.kind !== 'text') throw new Error(`${baseName(path)} is not UTF-8 text`);
    return file.text;
  });
}

export function useLanguageServers(tabs, project, log) {
  const latest = useRef({ tabs, project, log });
  latest.current = { tabs, project, log };
  const [service] = useState(() =>
    createLanguageServers({
      documents: tabs.documents,
      root: () => latest.current.project.currentProjectPath,
      tree: () => latest.current.project.projectTree,
      log: (text) => latest.current.log.append(text),
      openFile: (path, at, readOnly) => latest.current.tabs.openFileInTab(path, baseName(path), at, { readOnly }),
      readFile: readText,
    }),
  );

  useEffect(() => {
    service.start();
    return () => service.dispose();
  }, [service]);

  const { currentProjectPath } = project;
  useProjectChange(currentProjectPath, service.projectChanged);

  const state = useSyncExternalStore(service.subscribe, service.snapshot);
  const problemsVersion = useSyncExternalStore(service.problems.subscribe, service.problems.version);
  const { groups, counts } = useMemo(() => {
    const files = service.problems.files();
    return { groups: problemGroups(files), counts: countProblems(files) };
  }, [service, problemsVersion]); // eslint-disable-line react-hooks/exhaustive-deps

  const restart = useCallback((language) => service.restart(language), [service]);
  const openSettings = useCallback(() => {
    App.OpenSettingsFile().then(
      (path) => {
        const file = String(path ?? '');
        if (file === '') return;
        service.settingsOpened(file);
        latest.current.tabs.openFileInTab(file, baseName(file));
      },
      (error) => latest.current.log.append(`[ERROR] ${errorMessage(error)}\n`),
    );
  }, [service]);

  return useMemo(
    () => ({
      languages: state.languages,
      problems: service.problems,
      notices: state.notices,
      answerNotice: service.answerNotice,
      analysis: state.languages.map((entry) => ({ ...entry, text: analysisText(entry) })).filter((entry) => entry.text),
      problemGroups: groups,
      counts,
      countsText: problemsText(counts),
      openProblem: (path, line, column) => service.openAt(path, { line, column }),
      workspaceSymbols: (query) => service.workspaceSymbols(query),
      restart,
      openSettings,
    }),
    [state, service, groups, counts, restart, openSettings],
  );
}
