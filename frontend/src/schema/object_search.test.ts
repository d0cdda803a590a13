import { describe, expect, it } from 'vitest';
import type { SearchObject } from '../bridge';
import { chooseObject, displayName, rankObjects, subsequenceScore } from './object_search';

const obj = (kind: string, schema: string, name: string, table?: string): SearchObject => ({ kind, schema, name, ...(table ? { table } : {}) });

describe('subsequenceScore', () => {
  it.each([
    { q: 'ord', text: 'orders', want: 0 },
    { q: 'rd', text: 'orders', want: 2 },
    { q: 'ors', text: 'orders', want: 4 },
    { q: 'os', text: 'public.orders', want: 19 },
    { q: 'xyz', text: 'orders', want: null },
    { q: 'oo', text: 'order', want: null },
  ])('$q in $text scores $want', ({ q, text, want }) => {
    expect(subsequenceScore(q, text)).toBe(want);
  });
});

describe('rankObjects', () => {
  const index = [
    obj('schema', 'sales', 'sales'),
    obj('table', 'sales', 'orders'),
    obj('view', 'sales', 'order_totals'),
    obj('column', 'sales', 'order_id', 'order_lines'),
    obj('table', 'public', 'order_lines'),
    obj('function', 'public', 'orders'),
    obj('type', 'public', 'mood'),
    obj('sequence', 'sales', 'orders_id_seq'),
  ];
  const names = (q: string) => rankObjects(index, q).map((r) => `${r.object.kind}:${r.display}`);

  it('puts exact names first, tables before functions, then prefixes by kind and length', () => {
    expect(names('orders')).toEqual([
      'table:sales.orders',
      'function:public.orders',
      'sequence:sales.orders_id_seq',
      'table:public.order_lines',
      'view:sales.order_totals',
      'column:sales.order_lines.order_id',
    ]);
  });

  it('matches the display name too, at a penalty', () => {
    expect(names('salord')).toEqual(['table:sales.orders', 'view:sales.order_totals', 'sequence:sales.orders_id_seq', 'column:sales.order_lines.order_id']);
  });

  it('finds fuzzy names by subsequence', () => {
    expect(names('ordln')[0]).toBe('table:public.order_lines');
  });

  it('lists everything for an empty query, by kind then name length', () => {
    expect(names('  ')).toEqual([
      'table:sales.orders',
      'table:public.order_lines',
      'view:sales.order_totals',
      'function:public.orders',
      'sequence:sales.orders_id_seq',
      'schema:sales',
      'type:public.mood',
      'column:sales.order_lines.order_id',
    ]);
  });

  it('keeps the best 50', () => {
    const many = Array.from({ length: 80 }, (_, i) => obj('table', 's', `t${i}`));
    expect(rankObjects(many, 't')).toHaveLength(50);
  });
});

describe('choosing an object', () => {
  it.each([
    { o: obj('table', 's', 't'), want: { data: { type: 'table', schema: 's', name: 't' } } },
    { o: obj('view', 's', 'v'), want: { ddl: { type: 'view', schema: 's', name: 'v', metadata: {} } } },
    { o: obj('matview', 's', 'mv'), want: { data: { type: 'matview', schema: 's', name: 'mv' } } },
    { o: obj('function', 's', 'f'), want: { ddl: { type: 'function', schema: 's', name: 'f', metadata: {} } } },
    { o: obj('column', 's', 'c', 't'), want: { data: { type: 'table', schema: 's', name: 't' } } },
    { o: obj('sequence', 's', 'seq'), want: { data: { type: 'sequence', schema: 's', name: 'seq' } } },
    { o: obj('type', 's', 'mood'), want: { toast: 'No viewer for type "s.mood"' } },
    { o: obj('schema', 's', 's'), want: { toast: 'No viewer for schema "s.s"' } },
  ])('$o.kind $o.name', ({ o, want }) => {
    expect(chooseObject(o)).toEqual(want);
  });

  it('names columns by schema, table and column', () => {
    expect(displayName(obj('column', 's', 'c', 't'))).toBe('s.t.c');
    expect(displayName(obj('schema', 's', 's'))).toBe('s');
  });
});
