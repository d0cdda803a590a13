// Search indexes per connection, loaded once from SchemaService.GetSearchIndex and kept until
// the connection connects again, is switched to, closes, or its schema changes. A failed load
// is not kept, so the next opening retries.

import { SchemaService, type SearchObject } from '../bridge';

const cache = new Map<string, Promise<SearchObject[]>>();

export function objectIndexFor(connId: string): Promise<SearchObject[]> {
  let pending = cache.get(connId);
  if (!pending) {
    pending = SchemaService.GetSearchIndex(connId).then(
      (index) => index?.objects ?? [],
      (err: unknown) => {
        console.warn('object index fetch failed:', err instanceof Error ? err.message : err);
        cache.delete(connId);
        throw err;
      },
    );
    cache.set(connId, pending);
  }
  return pending;
}

// Forgets one connection's index, or every index without an id.
export function dropObjectIndex(connId?: string): void {
  if (connId === undefined) cache.clear();
  else cache.delete(connId);
}
