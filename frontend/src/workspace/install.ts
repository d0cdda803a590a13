// Wires the workspace into the page: its commands, the back end's query events and the
// page events it answers (the table data view's among them). Called once at start-up.

import { offered } from '../bridge';
import { commands } from '../app';
import { installTableData } from '../tabledata';
import { onPageEvent } from '../ui';
import { copyFormats, copyResults, exportActiveTable, exportResults, formatActive, goToQuery, openInNewTab, reloadSaved, showWorkspace } from './actions';
import { refreshCompletion } from './completion_cache';
import { closeTab } from './closing';
import { cancelActive, listenToQueryEvents, runActive, type PickedSql } from './runner';
import { saveCurrentQuery } from './SavedPanel';
import { activeConn, panels, tabs } from './state';

declare module '../ui/page_events' {
  interface HandledPageEvents {
    'quorvel:execute-query': true;
    'quorvel:schema-refreshed': true;
    'quorvel:view-ddl': true;
  }
}

function registerCommands(): void {
  const list = [
    { id: 'nav.queryView', title: 'Go to Query', category: 'Navigation', shortcut: ['shift', 'mod', 'q'], global: true, run: goToQuery },
    { id: 'query.new', title: 'New Query Tab', category: 'Query', shortcut: ['mod', 'n'], run: () => openInNewTab() },
    {
      id: 'query.closeTab',
      title: 'Close Query Tab',
      category: 'Query',
      shortcut: ['mod', 'w'],
      global: true,
      run: () => {
        const id = tabs.get().activeId;
        if (id) void closeTab(id);
      },
    },
    { id: 'query.run', title: 'Run Query', category: 'Query', shortcut: ['mod', 'Enter'], run: () => runActive() },
    { id: 'query.cancel', title: 'Cancel Running Query', category: 'Query', shortcut: ['mod', '.'], global: true, run: cancelActive },
    { id: 'query.format', title: 'Format SQL', category: 'Query', shortcut: ['shift', 'mod', 'f'], run: formatActive },
    { id: 'history.open', title: 'Query History', category: 'Query', shortcut: ['shift', 'mod', 'h'], global: true, run: () => panels.set({ history: true }) },
    { id: 'query.saved.open', title: 'Saved Queries', category: 'Query', shortcut: ['shift', 'mod', 's'], global: true, run: () => panels.set({ saved: true, savedForm: null }) },
    { id: 'query.saved.save', title: 'Save Current Query…', category: 'Query', run: saveCurrentQuery },
    // Copy and export format on the back end: offered once it has the service.
    ...(offered('ExportService')
      ? [
          ...copyFormats.flatMap((f) => [
            { id: `result.copy.${f.id}`, title: `Copy Results as ${f.label}`, category: 'Query', run: () => copyResults(f) },
            { id: `result.export.${f.id}`, title: `Export Results to ${f.label} File…`, category: 'Query', run: () => exportResults(f) },
          ]),
          { id: 'table.export', title: 'Export Table…', category: 'Query', run: exportActiveTable },
        ]
      : []),
  ];
  for (const c of list) commands.register(c);
}

export function installWorkspace(): () => void {
  registerCommands();
  void reloadSaved();
  const stops = [
    listenToQueryEvents(),
    onPageEvent('quorvel:execute-query', (d) => {
      const picked: PickedSql | undefined = typeof d.query === 'string' ? { text: d.query, from: typeof d.from === 'number' ? d.from : -1 } : undefined;
      void runActive(picked);
    }),
    onPageEvent('quorvel:schema-refreshed', (d) => {
      const connId = typeof d.connId === 'string' && d.connId ? d.connId : (tabs.active()?.connId ?? activeConn().connId);
      refreshCompletion(connId);
    }),
    onPageEvent('quorvel:view-ddl', (d) => {
      const type = String(d.type ?? '');
      const schema = String(d.schema ?? '');
      const name = String(d.name ?? '');
      showWorkspace();
      tabs.openObjectTab({ kind: 'ddl', schema, name, objectType: type, conn: activeConn(), meta: d.metadata });
    }),
    installTableData(({ type, schema, name }) => {
      showWorkspace();
      tabs.openObjectTab({ kind: 'table', schema, name, objectType: type, conn: activeConn() });
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
