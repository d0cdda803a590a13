// The object designers: dialogs that build DDL from what the user entered and run it through
// the shared apply dialog.
import './events_pending';
import './object_designers.css';
export { DesignerHost } from './host';
export { failureText, openApplyDialog } from './ApplyDialog';
export type { ApplyRequest } from './ApplyDialog';
export { openTableDesigner } from './TableDesigner';
export type { TableDesignerRequest } from './TableDesigner';
export { openConstraintsEditor } from './ConstraintsEditor';
export { buildOperation, buildOperations, describeOperation } from './constraints_sql';
export type { Operation } from './constraints_sql';
export { openViewDesigner } from './ViewDesigner';
export { openDropFunction, openDropSequence, openDropType, openDropView, openRefreshMatview } from './object_actions';
export { openFunctionDesigner } from './FunctionDesigner';
export { openSequenceDesigner } from './SequenceDesigner';
export { openAddEnumValue, openTypeDesigner } from './TypeDesigner';
export { openExtensionsManager } from './ExtensionsManager';
