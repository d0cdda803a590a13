// Wires the table export into the page: the schema browser's "Export table…" opens the export
// dialog on the active connection, which the dialog keeps for its whole life.

import { shellStore } from '../app';
import { onPageEvent, toast } from '../ui';
import { openExportTable } from './open';

declare module '../ui/page_events' {
  interface HandledPageEvents {
    'quorvel:export-table': true;
  }
}

// Listens to "quorvel:export-table"; the returned function stops listening.
export function installImportExport(): () => void {
  return onPageEvent('quorvel:export-table', (d) => {
    const { connected, activeId } = shellStore.get();
    if (!connected || !activeId) return toast('Connect to a database first');
    void openExportTable({ connId: activeId, schema: d.schema || 'public', table: d.name });
  });
}
