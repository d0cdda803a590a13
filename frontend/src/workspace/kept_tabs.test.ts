import { describe, expect, it } from 'vitest';
import { keepTabs, keptTabsKey, parseKeptTabs } from './kept_tabs';
import { createTabStore, type ConnRef } from './tabs';

const connA: ConnRef = { connId: 'a', connName: 'Primary', connColor: '' };
const connB: ConnRef = { connId: 'b', connName: 'Secondary', connColor: '' };

function memoryStorage() {
  const items = new Map<string, string>();
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

// A page: its tab store, kept in `storage`.
function page(storage: ReturnType<typeof memoryStorage>) {
  const tabs = createTabStore();
  return { tabs, keeper: keepTabs(tabs, storage) };
}

const strip = (tabs: ReturnType<typeof createTabStore>) => tabs.get().tabs.map((t) => [t.title, t.content, t.connId]);

describe('query tabs kept across a reload', () => {
  it('brings back every query tab of a connection, renamed and typed, when it becomes active', () => {
    const storage = memoryStorage();
    const before = page(storage);
    before.tabs.switchConnection('a');
    const one = before.tabs.newQueryTab(connA);
    before.tabs.update(one.id, { content: 'select 1' });
    before.tabs.rename(one.id, 'Totals');
    before.tabs.openObjectTab({ kind: 'ddl', schema: 'public', name: 'orders', objectType: 'table', conn: connA });
    before.tabs.newQueryTab(connA, 'select 2');

    const after = page(storage);
    after.tabs.switchConnection('a');
    expect(after.keeper.restore(connA)).toBe(true);
    expect(strip(after.tabs)).toEqual([
      ['Totals', 'select 1', 'a'],
      ['Query 2', 'select 2', 'a'],
    ]);
    expect(after.keeper.restore(connA)).toBe(false);
  });

  it('keeps the tabs of a connection that is not open until it is, and forgets those closed', () => {
    const storage = memoryStorage();
    const before = page(storage);
    before.tabs.switchConnection('a');
    before.tabs.newQueryTab(connA, 'on a');
    before.tabs.switchConnection('b');
    before.tabs.newQueryTab(connB, 'on b');

    const reload = page(storage);
    reload.tabs.switchConnection('a');
    reload.keeper.restore(connA);
    reload.tabs.update(reload.tabs.get().tabs[0].id, { content: 'on a, edited' });
    expect(parseKeptTabs(storage.getItem(keptTabsKey)).map((t) => t.content)).toEqual(['on a, edited', 'on b']);
    reload.tabs.dropConnection('a');
    expect(parseKeptTabs(storage.getItem(keptTabsKey)).map((t) => t.content)).toEqual(['on b']);

    const last = page(storage);
    last.tabs.switchConnection('b');
    last.keeper.restore(connB);
    expect(strip(last.tabs)).toEqual([['Query 2', 'on b', 'b']]);
  });

  it('forgets the kept tabs of a connection that closed before it was restored', () => {
    const storage = memoryStorage();
    const before = page(storage);
    before.tabs.switchConnection('a');
    before.tabs.newQueryTab(connA, 'on a');
    const reload = page(storage);
    reload.keeper.forget('a');
    expect(page(storage).keeper.restore(connA)).toBe(false);
  });

  it.each([
    ['nothing stored', null],
    ['no JSON', '{'],
    ['not a list', '{"connId":"a"}'],
    ['entries of the wrong shape', '[{"connId":"a","title":"Q","content":1},{"connId":"","title":"Q","content":""},null]'],
  ])('reads %s as no kept tabs', (_name, raw) => {
    expect(parseKeptTabs(raw)).toEqual([]);
  });
});
