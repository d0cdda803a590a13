import { describe, expect, it } from 'vitest';
import { buildCompletionMap, quoteIdent } from './completion';

describe('quoteIdent', () => {
  it.each([
    ['orders', 'orders'],
    ['_tmp1', '_tmp1'],
    ['Orders', '"Orders"'],
    ['order items', '"order items"'],
    ['1st', '"1st"'],
    ['say "hi"', '"say ""hi"""'],
  ])('%s is written %s', (name, want) => {
    expect(quoteIdent(name)).toBe(want);
  });
});

describe('buildCompletionMap', () => {
  it('nests relations and functions under their schemas, quoting where needed', () => {
    const map = buildCompletionMap({
      schemas: ['public', 'Sales'],
      relations: [
        { schema: 'public', name: 'orders', kind: 'table', columns: [{ name: 'id', data_type: 'bigint' }, { name: 'Total', data_type: 'numeric(10,2)' }] },
        { schema: 'Sales', name: 'big.view', kind: 'view', columns: [{ name: 'x', data_type: 'integer' }] },
      ],
      functions: [
        { schema: 'public', name: 'orders', },
        { schema: 'public', name: 'calc_total' },
      ],
    });
    expect(map.defaultSchema).toBe('public');
    expect(map.namespace).toEqual({
      public: {
        self: { label: 'public', type: 'namespace', detail: undefined },
        children: {
          orders: {
            self: { label: 'orders', type: 'type', detail: undefined },
            children: [
              { label: 'id', type: 'property', detail: 'bigint' },
              { label: 'Total', type: 'property', detail: 'numeric(10,2)', apply: '"Total"' },
            ],
          },
          calc_total: { self: { label: 'calc_total', type: 'function', detail: undefined }, children: [] },
        },
      },
      Sales: {
        self: { label: 'Sales', type: 'namespace', detail: undefined, apply: '"Sales"' },
        children: {
          'big\\.view': { self: { label: 'big.view', type: 'class', detail: undefined, apply: '"big.view"' }, children: [{ label: 'x', type: 'property', detail: 'integer' }] },
        },
      },
    });
  });

  it('gives an empty map for missing lists', () => {
    expect(buildCompletionMap({ schemas: null, relations: null, functions: null }).namespace).toEqual({});
    expect(buildCompletionMap(undefined).namespace).toEqual({});
  });
});
