// The designers' entry points, loaded together on first use (see install.ts).
export { openTableDesigner } from './TableDesigner';
export { openConstraintsEditor } from './ConstraintsEditor';
export { openViewDesigner } from './ViewDesigner';
export { openDropFunction, openDropSequence, openDropType, openDropView, openRefreshMatview } from './object_actions';
export { openFunctionDesigner } from './FunctionDesigner';
export { openSequenceDesigner } from './SequenceDesigner';
export { openAddEnumValue, openTypeDesigner } from './TypeDesigner';
export { openExtensionsManager } from './ExtensionsManager';
