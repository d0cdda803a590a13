// The query workspace: tabs of SQL editors with streamed result grids, object tabs, the
// history and saved-queries panels.
import './workspace.css';
export { Workspace } from './Workspace';
export { WorkspaceOverlays } from './Overlays';
export { installWorkspace } from './install';
export { activateConnection, closeConnectionTabs, connectionReplaced } from './connections';
export { settleAllTabs, settleConnectionTabs, settleReopen } from './closing';
export { dropCompletion } from './completion_cache';
export { connRef } from './state';
