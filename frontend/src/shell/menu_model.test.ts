import { describe, expect, it } from 'vitest';
import { moveSelection, visibleEntries } from './menu_model';

describe('menu entries', () => {
  it.each([
    ['unregistered entries are left out', ['a', 'x', 'b'], ['a', 'b']],
    ['no separator at the start', ['-', 'a'], ['a']],
    ['a separator after only missing entries is dropped', ['x', '-', 'a'], ['a']],
    ['no doubled separators', ['a', '-', 'x', '-', 'b'], ['a', '-', 'b']],
    ['no separator at the end', ['a', '-', 'x'], ['a']],
    ['nothing registered shows nothing', ['x', '-', 'y'], []],
  ])('%s', (_name, entries, want) => {
    expect(visibleEntries(entries, (id) => id === 'a' || id === 'b')).toEqual(want);
  });
});

describe('menu keyboard selection', () => {
  const enabled = [true, false, true, true];
  it.each([
    ['ArrowDown from none selects the first', -1, 1, 0],
    ['ArrowUp from none selects the last', -1, -1, 3],
    ['disabled entries are skipped', 0, 1, 2],
    ['down wraps around', 3, 1, 0],
    ['up wraps around', 0, -1, 3],
  ] as const)('%s', (_name, from, dir, want) => {
    expect(moveSelection(enabled, from, dir)).toBe(want);
  });
  it('nothing enabled selects nothing', () => {
    expect(moveSelection([false, false], -1, 1)).toBe(-1);
  });
});
