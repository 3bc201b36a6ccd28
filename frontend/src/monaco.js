// The code editor ships with the page: the core editor, the Dart grammar and the
// editor worker are bundled, and the React component's loader is pointed at this
// copy before any editor mounts. Without `loader.config` the component would try to
// fetch the editor from the network, and the window has none.
import * as monaco from 'monaco-editor/esm/vs/editor/edcore.main.js';
import 'monaco-editor/esm/vs/basic-languages/dart/dart.contribution.js';
import EditorWorker from 'monaco-editor/esm/vs/editor/editor.worker.js?worker';
import { loader } from '@monaco-editor/react';

// Only the core editor is bundled, so one worker kind serves every label.
self.MonacoEnvironment = { getWorker: () => new EditorWorker() };

loader.config({ monaco });
