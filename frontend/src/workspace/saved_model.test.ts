import { describe, expect, it } from 'vitest';
import type { SavedQuery } from '../bridge';
import { folderNames, groupSaved, parseTags, searchSaved } from './saved_model';

const q = (id: number, patch: Partial<SavedQuery>): SavedQuery => ({ id, name: `q${id}`, sql: 'select 1', ...patch });

describe('saved queries', () => {
  const list = [
    q(1, { name: 'Top customers', folder: '' }),
    q(2, { name: 'Daily', folder: ' Reports ', tags: ['finance'] }),
    q(3, { name: 'Weekly', folder: 'Reports', description: 'Monday numbers' }),
    q(4, { name: 'Locks', folder: 'Admin', sql: 'select * from pg_locks' }),
  ];
  it.each([
    { text: '', ids: [1, 2, 3, 4] },
    { text: 'FINANCE', ids: [2] },
    { text: 'monday', ids: [3] },
    { text: 'pg_locks', ids: [4] },
    { text: 'reports', ids: [2, 3] },
    { text: 'nothing', ids: [] },
  ])('search "$text" keeps $ids', ({ text, ids }) => {
    expect(searchSaved(list, text).map((s) => s.id)).toEqual(ids);
  });

  it('groups by trimmed folder in order of first appearance', () => {
    expect(groupSaved(list).map((g) => [g.name, g.queries.map((s) => s.id)])).toEqual([
      ['Ungrouped', [1]],
      ['Reports', [2, 3]],
      ['Admin', [4]],
    ]);
    expect(folderNames(list)).toEqual(['Reports', 'Admin']);
  });

  it.each([
    ['a, b,,c ', ['a', 'b', 'c']],
    ['', []],
    [' , ', []],
  ])('tags %j split into %j', (text, want) => {
    expect(parseTags(text)).toEqual(want);
  });
});
