// What a table data tab keeps while it is not shown: its staged changes, its page and whether
// the last save left the commit's outcome unknown. Kept per tab id until the tab closes, so
// that a save that ends after the user switched tabs still clears (or keeps) the right changes.

import { createStore, type Store } from '../ui';
import { nothingStaged, pendingCount, type Staged } from './staging';

export interface TableTabState {
  staged: Staged;
  page: number;
  // the last apply ended with its commit's outcome unknown: reload before saving again
  needsReload: boolean;
  // a save runs (its preview, review or apply)
  saving: boolean;
}

const tabs = new Map<string, Store<TableTabState>>();

// The state of tab `tabId`, created on first use.
export function memoryOf(tabId: string): Store<TableTabState> {
  let store = tabs.get(tabId);
  if (!store) tabs.set(tabId, (store = createStore<TableTabState>({ staged: nothingStaged, page: 1, needsReload: false, saving: false })));
  return store;
}

// The pending changes of a table tab (0 for any other tab).
export function stagedCount(tabId: string): number {
  const store = tabs.get(tabId);
  return store ? pendingCount(store.get().staged) : 0;
}

// Forgets a closed tab's state.
export function forgetTableTab(tabId: string): void {
  tabs.delete(tabId);
}
