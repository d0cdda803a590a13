// Building blocks shared by every view: stores, the modal frame, toasts and common dialogs.
export { createStore, useStore } from './store';
export type { Store } from './store';
export { DiscardGuard, Modal } from './Modal';
export { Dialogs } from './Dialogs';
export { anyDialogOpen, choiceDialog, confirmDialog, messageBox, promptDialog, toast } from './dialogs';
export type { Choice, PromptField } from './dialogs';
export { ContextMenu } from './ContextMenu';
export { PickList } from './PickList';
export type { PickListProps } from './PickList';
export { ViewBoundary } from './ViewBoundary';
export { emitPageEvent, onPageEvent } from './page_events';
export type { PageEventName, PageEvents } from './page_events';
export { closeContextMenu, openContextMenu } from './context_menu';
export type { MenuEntry } from './context_menu';
export { compareCells, intervalMicros, parseDecimal, sortKindOf, sortOrder } from './sort';
export type { SortKind } from './sort';
