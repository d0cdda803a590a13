// The dialogs' entry points, each loading the dialog's code on first use. A dialog that cannot
// be loaded is told in a toast and counts as closed without writing anything.

import { toast } from '../ui';
import type { TableTarget } from './import_model';

function loaded<M>(load: () => Promise<M>, open: (m: M) => Promise<boolean>): Promise<boolean> {
  return load().then(open, (err: unknown) => {
    toast(`Could not open the dialog: ${err instanceof Error ? err.message : String(err)}`);
    return false;
  });
}

// Opens the export dialog of a table; resolves when it is closed, true when rows were written.
export function openExportTable(target: TableTarget): Promise<boolean> {
  return loaded(() => import('./ExportDialog'), (m) => m.openExportTable(target));
}

// Opens the CSV import dialog of a table; resolves when it is closed, true when rows were
// imported.
export function openImportCsv(target: TableTarget): Promise<boolean> {
  return loaded(() => import('./ImportDialog'), (m) => m.openImportCsv(target));
}
