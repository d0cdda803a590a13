// The table export and CSV import dialogs. Their code is loaded when one is first opened, so
// that the start script stays small; both keep the connection they were opened for.
import './importexport.css';
export { installImportExport } from './install';
export { openExportTable, openImportCsv } from './open';
export type { TableTarget } from './import_model';
