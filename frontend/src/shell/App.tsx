// The page's root view. For now a placeholder that shows the product and its version; the
// shell with its menu bar, sidebar and views replaces it.

import { useEffect, useState } from 'react';
import { AppService, transportKind } from '../bridge';
import { PathPrompt } from './PathPrompt';
import { installKeys } from './keys';
import { dismissSplash } from './splash';

type VersionState = { status: 'loading' } | { status: 'ok'; text: string } | { status: 'error'; text: string };

export function App() {
  const [version, setVersion] = useState<VersionState>({ status: 'loading' });

  useEffect(() => installKeys(window, /Mac|iPhone|iPad/.test(navigator.platform)), []);

  useEffect(() => {
    dismissSplash();
    let live = true;
    AppService.DisplayVersion().then(
      (text) => live && setVersion({ status: 'ok', text }),
      (err: Error) => live && setVersion({ status: 'error', text: err.message }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="q-placeholder">
      <h1 className="q-brand">Quorvel</h1>
      <p className="q-tagline">PostgreSQL workbench</p>
      {version.status === 'ok' && (
        <p className="q-version" data-testid="app-version">{version.text}</p>
      )}
      {version.status === 'loading' && <p className="q-version q-muted">…</p>}
      {version.status === 'error' && (
        <p className="q-error" role="alert">{version.text}</p>
      )}
      {transportKind() === 'browser' && <PathPrompt />}
    </main>
  );
}
