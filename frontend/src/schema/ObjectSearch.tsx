// "Go to Object…": the active connection's objects, ranked by a fuzzy match of the typed text.

import { useEffect, useState } from 'react';
import { shellStore } from '../app';
import type { SearchObject } from '../bridge';
import { emitPageEvent, PickList, toast } from '../ui';
import { objectIndexFor } from './object_index';
import { chooseObject, kindChip, rankObjects } from './object_search';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:object-selected': true;
    'quorvel:view-ddl': true;
    'quorvel:reveal-object': true;
  }
}

// Opens the search; needs a live connection.
export function openObjectSearch(): void {
  const s = shellStore.get();
  if (!s.connected || !s.activeId) {
    toast('Connect to a database to search its objects');
    return;
  }
  shellStore.set({ objectSearchOpen: true, paletteOpen: false, menuOpen: '' });
}

export function ObjectSearch() {
  const [objects, setObjects] = useState<SearchObject[] | null>(null);
  const { activeId, status } = shellStore.get();
  const connName = status.name || activeId;

  useEffect(() => {
    let current = true;
    objectIndexFor(activeId).then(
      (found) => current && setObjects(found),
      () => current && setObjects([]),
    );
    return () => {
      current = false;
    };
  }, [activeId]);

  return (
    <PickList
      label="Go to Object"
      placeholder="Go to object…"
      inputLabel="Object"
      listId="q-object-list"
      entries={(query) => (objects ? rankObjects(objects, query) : null)}
      entryKey={(r) => `${r.object.kind}:${r.display}`}
      row={(r) => (
        <>
          <span className={`q-kind-chip q-kind-${r.object.kind}`}>{kindChip(r.object.kind)}</span>
          <span className="q-palette-title">{r.display}</span>
          <span className="q-kbd">{connName}</span>
        </>
      )}
      emptyText={(loading) => (loading ? 'Loading objects…' : objects?.length ? 'No matching objects' : 'No objects')}
      onChoose={(r) => {
        const { kind, schema, name, table } = r.object;
        emitPageEvent('quorvel:reveal-object', { kind, schema, name, ...(table === undefined ? {} : { table }) });
        const choice = chooseObject(r.object);
        if ('toast' in choice) toast(choice.toast);
        else if ('data' in choice) emitPageEvent('quorvel:object-selected', choice.data);
        else emitPageEvent('quorvel:view-ddl', choice.ddl);
      }}
      onClose={() => shellStore.set({ objectSearchOpen: false })}
    />
  );
}
