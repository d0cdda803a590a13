// The object designers: dialogs that build DDL from what the user entered and run it through
// the shared apply dialog.
import './events_pending';
export { DesignerHost } from './host';
export { failureText, openApplyDialog } from './ApplyDialog';
export type { ApplyRequest } from './ApplyDialog';
