// The query workspace view: the tab strip and the active tab's pane.

import { useEffect } from 'react';
import { useStore } from '../ui';
import { DdlViewer } from './DdlViewer';
import { QueryPane } from './QueryPane';
import { closeTab } from './runner';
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
      {active?.kind === 'ddl' && <DdlViewer key={active.id} tab={active} onClose={() => closeTab(active.id)} />}
    </section>
  );
}
