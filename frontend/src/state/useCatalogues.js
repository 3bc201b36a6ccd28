// What the back end reports once at start-up: the Flutter version, the setup tools
// and the extensions. The extension catalogue is reloaded after an install and on
// request.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { App } from '../bridge.js';
import { errorMessage } from '../errors.js';
import { extractFlutterVersion } from '../flutterVersion.js';

const asList = (value) => (Array.isArray(value) ? value : []);

export function useCatalogues(log) {
  const [flutterVersion, setFlutterVersion] = useState('Checking...');
  const [tools, setTools] = useState([]);
  const [extensions, setExtensions] = useState([]);

  const reloadExtensions = useCallback(() => {
    App.GetExtensions().then(
      (list) => setExtensions(asList(list)),
      () => {},
    );
  }, []);

  // Installs from a file the back end asks for; a cancelled dialog resolves with nothing.
  const installExtension = useCallback(() => {
    App.InstallExtensionFromFile().then(
      (extension) => {
        if (extension) reloadExtensions();
      },
      (error) => log.append(`[EXTENSION] Install failed: ${errorMessage(error)}\n`),
    );
  }, [log, reloadExtensions]);

  // Asked again once the wizard has put a Flutter SDK on the shell's search path.
  const reloadFlutterVersion = useCallback(() => {
    App.GetFlutterVersion().then(
      (report) => setFlutterVersion(extractFlutterVersion(report)),
      () => setFlutterVersion('N/A'),
    );
  }, []);

  // The three calls start together and none waits for another.
  useEffect(() => {
    reloadFlutterVersion();
    App.GetToolsByVersion().then(
      (list) => setTools(asList(list)),
      () => {},
    );
    reloadExtensions();
  }, [reloadExtensions, reloadFlutterVersion]);

  return useMemo(
    () => ({ flutterVersion, tools, extensions, reloadExtensions, installExtension, reloadFlutterVersion }),
    [flutterVersion, tools, extensions, reloadExtensions, installExtension, reloadFlutterVersion],
  );
}
