import { describe, expect, it } from 'vitest';
import { createTabStore, isDirty, type ConnRef } from './tabs';

const connA: ConnRef = { connId: 'a', connName: 'Primary', connColor: '#f00' };
const connB: ConnRef = { connId: 'b', connName: 'Secondary', connColor: '' };

describe('the tab store', () => {
  it('numbers tabs and default titles separately', () => {
    const store = createTabStore();
    const q1 = store.newQueryTab(connA);
    const t = store.openObjectTab({ kind: 'table', schema: 'public', name: 'orders', objectType: 'table', conn: connA });
    const q2 = store.newQueryTab(connA, 'select 2');
    expect([q1.id, t.id, q2.id]).toEqual(['tab-1', 'tab-2', 'tab-3']);
    expect([q1.title, t.title, q2.title]).toEqual(['Query 1', 'public.orders', 'Query 2']);
    expect(q2).toMatchObject({ connId: 'a', connName: 'Primary', connColor: '#f00', content: 'select 2' });
    expect(store.get().activeId).toBe('tab-3');
  });

  it('focuses an object tab that is already open', () => {
    const store = createTabStore();
    const first = store.openObjectTab({ kind: 'ddl', schema: 's', name: 'v', objectType: 'view', conn: connA });
    store.newQueryTab(connA);
    const again = store.openObjectTab({ kind: 'ddl', schema: 's', name: 'v', objectType: 'view', conn: connA });
    const other = store.openObjectTab({ kind: 'ddl', schema: 's', name: 'v', objectType: 'function', conn: connA });
    expect(again.id).toBe(first.id);
    expect(other.id).not.toBe(first.id);
    expect(store.get().tabs).toHaveLength(3);
  });

  it.each([
    { what: 'closing the active middle tab activates the one now at its place', active: 'tab-2', close: 'tab-2', next: 'tab-3' },
    { what: 'closing the active last tab activates the one before', active: 'tab-3', close: 'tab-3', next: 'tab-2' },
    { what: 'closing another tab keeps the active one', active: 'tab-1', close: 'tab-3', next: 'tab-1' },
  ])('$what', ({ active, close, next }) => {
    const store = createTabStore();
    for (let i = 0; i < 3; i++) store.newQueryTab(connA);
    store.activate(active);
    store.close(close);
    expect(store.get().activeId).toBe(next);
    expect(store.get().tabs.map((t) => t.id)).not.toContain(close);
  });

  it('closing the only tab leaves no active tab', () => {
    const store = createTabStore();
    store.close(store.newQueryTab(connA).id);
    expect(store.get()).toMatchObject({ tabs: [], activeId: '' });
  });

  it('stashes a connection’s strip and restores it when switching back', () => {
    const store = createTabStore();
    store.switchConnection('a');
    const a1 = store.newQueryTab(connA, 'select 1');
    store.newQueryTab(connA);
    store.activate(a1.id);
    store.switchConnection('b');
    expect(store.get()).toMatchObject({ connId: 'b', tabs: [], activeId: '' });
    const b1 = store.newQueryTab(connB);
    store.update(a1.id, { running: true });
    expect(store.find(a1.id)?.running).toBe(true);
    expect(store.tabsOf('a').map((t) => t.id)).toEqual(['tab-1', 'tab-2']);
    store.switchConnection('a');
    expect(store.get().activeId).toBe(a1.id);
    expect(store.get().tabs.map((t) => t.content)).toEqual(['select 1', '']);
    expect(store.get().stash.b.tabs.map((t) => t.id)).toEqual([b1.id]);
    expect(store.all().map((t) => t.id)).toEqual(['tab-1', 'tab-2', b1.id]);
  });

  it('keeps tabs opened without a connection when the first connection becomes active', () => {
    const store = createTabStore();
    store.newQueryTab({ connId: '', connName: '', connColor: '' });
    store.switchConnection('a');
    expect(store.get().tabs).toEqual([]);
    expect(store.get().stash['']?.tabs).toHaveLength(1);
  });

  it('dropping a connection forgets its stash, and empties the strip when it is active', () => {
    const store = createTabStore();
    store.switchConnection('a');
    store.newQueryTab(connA);
    store.switchConnection('b');
    store.newQueryTab(connB);
    store.dropConnection('a');
    expect(store.get().stash.a).toBeUndefined();
    expect(store.get().tabs).toHaveLength(1);
    store.dropConnection('b');
    expect(store.get()).toMatchObject({ tabs: [], activeId: '' });
  });

  it('finds the most recent query tab', () => {
    const store = createTabStore();
    expect(store.mostRecentQueryTab()).toBeUndefined();
    const q1 = store.newQueryTab(connA);
    const q2 = store.newQueryTab(connA);
    store.openObjectTab({ kind: 'table', schema: 'public', name: 't', objectType: 'table', conn: connA });
    expect(store.mostRecentQueryTab()?.id).toBe(q2.id);
    store.activate(q1.id);
    expect(store.mostRecentQueryTab()?.id).toBe(q1.id);
  });

  it('renames only to a changed, non-blank title and moves tabs by drop target', () => {
    const store = createTabStore();
    const [a, b, c] = [store.newQueryTab(connA), store.newQueryTab(connA), store.newQueryTab(connA)];
    expect(store.rename(a.id, '  ')).toBe(false);
    expect(store.rename(a.id, 'Query 1')).toBe(false);
    expect(store.rename(a.id, ' Totals ')).toBe(true);
    expect(store.find(a.id)?.title).toBe('Totals');
    store.move(c.id, a.id);
    expect(store.get().tabs.map((t) => t.id)).toEqual([c.id, a.id, b.id]);
  });

  it.each([
    { content: '', kind: 'query', dirty: false },
    { content: ' \n\t', kind: 'query', dirty: false },
    { content: 'select 1', kind: 'query', dirty: true },
    { content: 'select 1', kind: 'ddl', dirty: false },
  ] as const)('a $kind tab holding $content is dirty: $dirty', ({ content, kind, dirty }) => {
    const store = createTabStore();
    const tab = kind === 'query' ? store.newQueryTab(connA, content) : store.openObjectTab({ kind, schema: 's', name: 'n', objectType: 'view', conn: connA });
    expect(isDirty({ ...tab, content })).toBe(dirty);
  });
});
