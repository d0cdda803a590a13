// Completion maps per connection, loaded once from SchemaService.GetSchemaCompletion and kept
// until the connection's schema is refreshed. A failed load is not kept and gives an empty map.

import { SchemaService } from '../bridge';
import { createStore } from '../ui';
import type { CompletionMap } from '../editor';
import { buildCompletionMap, emptyCompletionMap } from './completion';

const cache = new Map<string, Promise<CompletionMap>>();

export function completionFor(connId: string): Promise<CompletionMap> {
  let pending = cache.get(connId);
  if (!pending) {
    pending = SchemaService.GetSchemaCompletion(connId).then(buildCompletionMap, (err: unknown) => {
      console.warn('schema completion fetch failed:', err instanceof Error ? err.message : err);
      cache.delete(connId);
      return emptyCompletionMap;
    });
    cache.set(connId, pending);
  }
  return pending;
}

// Forgets one connection's map, or every map without an id.
export function dropCompletion(connId?: string): void {
  if (connId === undefined) cache.clear();
  else cache.delete(connId);
}

// Bumped whenever a map was dropped, so that the editor loads it again.
export const completionStore = createStore({ version: 0 });

// Drops a connection's map (every map without an id) and makes the editor reload it.
export function refreshCompletion(connId?: string): void {
  dropCompletion(connId);
  completionStore.set((s) => ({ version: s.version + 1 }));
}
