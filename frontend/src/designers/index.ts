// The object designers: dialogs that build DDL from what the user entered and run it through
// the shared apply dialog.
import './object_designers.css';
export { DesignerHost, showDialogUntil } from './host';
export { failureText, openApplyDialog } from './ApplyDialog';
export type { ApplyRequest } from './ApplyDialog';
export { installDesigners } from './install';
export { buildOperation, buildOperations, describeOperation } from './constraints_sql';
export type { Operation } from './constraints_sql';
