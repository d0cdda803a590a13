// Keeps the schema browser on the active connection: reloaded (open nodes kept) when another
// connection becomes active or the active one connects again, cleared when none is left, reloaded
// after a designer changed the schema, and asked to show objects ("Go to Object…").

import { dropObjectIndex, reloadTree, revealObject, clearTree } from '../schema';
import { dropCompletion } from '../workspace';
import { shellStore } from '../app';
import { emitPageEvent, onPageEvent, toast } from '../ui';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:schema-refreshed': true;
  }
  interface HandledPageEvents {
    'quorvel:schema-changed': true;
    'quorvel:reveal-object': true;
  }
}

// Drops the connection's completion and object-search caches, reloads the browser when the
// connection is the active one, then tells the views that the schema was read again.
export async function schemaChanged(connId: string): Promise<void> {
  dropCompletion(connId);
  dropObjectIndex(connId);
  if (connId === shellStore.get().activeId) await reloadTree();
  emitPageEvent('quorvel:schema-refreshed', { connId });
}

export function installSchemaSync(): () => void {
  let shown = '';
  const follow = () => {
    const { connected, activeId } = shellStore.get();
    const now = connected ? activeId : '';
    if (now === shown) return;
    shown = now;
    if (now) void reloadTree();
    else if (!activeId) clearTree();
  };
  follow();
  const stops = [
    shellStore.subscribe(follow),
    onPageEvent('quorvel:schema-changed', (d) => void schemaChanged(typeof d.connId === 'string' && d.connId ? d.connId : shellStore.get().activeId)),
    onPageEvent('quorvel:reveal-object', (d) => {
      shellStore.set({ sidebarCollapsed: false });
      void revealObject(d).then((found) => {
        if (!found) toast(`${d.schema ? `${d.schema}.` : ''}${d.table ?? d.name} is not in the schema browser`);
      });
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
