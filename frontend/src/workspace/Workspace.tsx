// The query workspace view: the tab strip and the active tab's pane (a query, a table's data,
// an object's DDL).

import { Suspense, useEffect } from 'react';
import { DdlViewer } from '../schema';
import { TableDataView } from '../tabledata';
import { useStore } from '../ui';
import { QueryPane } from './QueryPane';
import { closeTab } from './closing';
import { activeConn, tabs } from './state';
import { TabStrip } from './TabStrip';

export function Workspace() {
  const { tabs: list, activeId } = useStore(tabs);
  const active = list.find((t) => t.id === activeId);

  // Opening the workspace with an empty strip starts a query tab.
  useEffect(() => {
    if (tabs.get().tabs.length === 0) tabs.newQueryTab(activeConn());
  }, []);

  return (
    <section className="q-workspace" aria-label="Query workspace">
      <TabStrip />
      {active?.kind === 'query' && <QueryPane tab={active} />}
      {active?.kind === 'table' && (
        <Suspense fallback={null}>
          <TableDataView key={active.id} tabId={active.id} connId={active.connId} schema={active.schema} table={active.name} />
        </Suspense>
      )}
      {active?.kind === 'ddl' && (
        <Suspense fallback={null}>
          <DdlViewer
            key={active.id}
            object={{ type: active.objectType, schema: active.schema, name: active.name, meta: active.objectMeta }}
            onClose={() => void closeTab(active.id)}
          />
        </Suspense>
      )}
    </section>
  );
}
