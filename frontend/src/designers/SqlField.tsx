// A labelled SQL editor field for the designers. The code editor is loaded on first use, so that
// the start script stays small; until it is there the field says so.

import { lazy, Suspense } from 'react';
import type { SqlEditorProps } from './SqlEditor';

const SqlEditor = lazy(() => import('./SqlEditor'));

export function SqlField(props: SqlEditorProps) {
  return (
    <div className="q-field">
      <span className="q-field-label">{props.label}</span>
      <Suspense fallback={<p className="q-hint">Loading editor…</p>}>
        <SqlEditor {...props} />
      </Suspense>
    </div>
  );
}
