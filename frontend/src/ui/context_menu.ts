// The context menu every view uses: a list of entries and separators shown at the pointer.

import { createStore } from './store';

export type MenuEntry = { label: string; action: () => unknown; disabled?: boolean; tooltip?: string } | 'separator';

export const contextMenuStore = createStore<{ x: number; y: number; entries: MenuEntry[]; seq: number }>({ x: 0, y: 0, entries: [], seq: 0 });

// Shows the entries at (x, y), replacing any open context menu. An empty list shows nothing.
export function openContextMenu(x: number, y: number, entries: MenuEntry[]): void {
  contextMenuStore.set((s) => ({ x, y, entries, seq: s.seq + 1 }));
}

export function closeContextMenu(): void {
  if (contextMenuStore.get().entries.length) contextMenuStore.set({ entries: [] });
}

// The position that keeps a menu of size (w, h) inside a window of (vw, vh), ending at least
// 4 px inside the edge it would cross.
export function fitMenu(x: number, y: number, w: number, h: number, vw: number, vh: number): { x: number; y: number } {
  return { x: x + w > vw - 4 ? Math.max(4, vw - 4 - w) : x, y: y + h > vh - 4 ? Math.max(4, vh - 4 - h) : y };
}
