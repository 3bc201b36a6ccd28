// The toolchain actions offered by the menus and the assistant panel. An action is
// { label, icon?, run, requiresProject? }: `run` starts one back-end operation, and
// `requiresProject: false` marks the few that the project guard lets through with
// no project open, and `writesToShell: false` the few that leave the shell alone, so
// they also run while a command is running there. `path` is always the current
// project path ("" when none).
import { App } from './bridge.js';

// Passed to the back end in lower case; menus show them in capitals.
export const buildTargets = ['apk', 'appbundle', 'ios', 'windows', 'macos', 'linux', 'web'];

export function quickActions(path) {
  return [
    { label: 'Pub Get', icon: 'fa-download', run: () => App.PubGet(path) },
    { label: 'Analyze', icon: 'fa-magnifying-glass-chart', run: () => App.AnalyzeProject(path) },
    { label: 'Test', icon: 'fa-vial', run: () => App.TestProject(path) },
    { label: 'Format', icon: 'fa-wand-magic-sparkles', run: () => App.FormatProject(path) },
    { label: 'Clean + Get', icon: 'fa-broom', run: () => App.CleanProject(path) },
    { label: 'Open Folder', icon: 'fa-folder-open', writesToShell: false, run: () => App.OpenProjectDirectory(path) },
  ];
}

export function packageActions(path) {
  return [
    { label: 'Pub Get', run: () => App.PubGet(path) },
    { label: 'Pub Upgrade', run: () => App.PubUpgrade(path) },
    { label: 'Pub Outdated', run: () => App.PubOutdated(path) },
    { label: 'Repair Cache', run: () => App.RepairPubCache(path) },
  ];
}

export function qualityActions(path) {
  return [
    { label: 'Flutter Doctor', requiresProject: false, run: () => App.FlutterDoctor() },
    { label: 'Devices', requiresProject: false, run: () => App.ListDevices() },
    { label: 'Analyze', run: () => App.AnalyzeProject(path) },
    { label: 'Tests', run: () => App.TestProject(path) },
    { label: 'Build Runner', run: () => App.RunBuildRunner(path) },
    { label: 'DevTools', run: () => App.OpenDevTools(path) },
  ];
}
