import { describe, expect, it } from 'vitest';
import { commandScore, filterCommands, subsequenceScore } from './palette';

describe('subsequence scores', () => {
  it.each([
    ['zi', 'zoom in', 0 + 4],
    ['zoom', 'zoom in', 0],
    ['in', 'zoom in', 5],
    ['qt', 'quit', 0 + 2],
    ['x', 'quit', null],
    ['tiq', 'quit', null],
  ])('%s in %s scores %s', (q, text, want) => {
    expect(subsequenceScore(q, text)).toBe(want);
  });
});

describe('command scores', () => {
  it('a match in the title wins over one that needs the category', () => {
    expect(commandScore('view', { title: 'Go to Query', category: 'Navigation' })).toBe(null);
    expect(commandScore('vz', { title: 'Zoom In', category: 'View' })).toBe(1000 + 0 + 4);
    expect(commandScore('zi', { title: 'Zoom In', category: 'View' })).toBe(4);
  });
});

describe('palette order', () => {
  const list = [
    { id: 'a', title: 'Toggle Theme', category: 'View' },
    { id: 'b', title: 'Zoom In', category: 'View' },
    { id: 'c', title: 'Zoom Out', category: 'View' },
    { id: 'd', title: 'Quit', category: 'Application' },
    { id: 'e', title: 'Go to Connections', category: 'Navigation' },
  ];
  it.each([
    ['', ['a', 'b', 'c', 'd', 'e']],
    ['   ', ['a', 'b', 'c', 'd', 'e']],
    ['zoom', ['b', 'c']],
    ['ZO', ['b', 'c']],
    ['gc', ['e']],
    ['out', ['c', 'd']],
    ['app', ['d']],
    ['view', ['a', 'b', 'c']],
    ['nothing here', []],
  ])('%j lists %j', (query, want) => {
    expect(filterCommands(query, list).map((c) => c.id)).toEqual(want);
  });
});
