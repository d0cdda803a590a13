// The query view's place in the router: shows the active connection until the query workspace
// takes over this route.

import { useStore } from '../ui';
import { statusText } from './Toolbar';
import { shellStore } from './state';

export function QueryView() {
  const { status } = useStore(shellStore);
  return (
    <section className="q-view q-query-view" aria-labelledby="q-query-title">
      <h1 id="q-query-title" className="q-view-title">Query</h1>
      <p className="q-muted">{statusText(status)}</p>
    </section>
  );
}
