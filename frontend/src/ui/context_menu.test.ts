import { describe, expect, it } from 'vitest';
import { fitMenu } from './context_menu';

describe('fitMenu', () => {
  it.each([
    { what: 'a menu that fits stays at the pointer', at: [100, 100], want: { x: 100, y: 100 } },
    { what: 'a menu crossing the right edge moves left', at: [950, 100], want: { x: 796, y: 100 } },
    { what: 'a menu crossing the bottom edge moves up', at: [100, 700], want: { x: 100, y: 496 } },
    { what: 'a menu in the bottom-right corner moves both ways', at: [999, 799], want: { x: 796, y: 496 } },
  ])('$what', ({ at, want }) => {
    expect(fitMenu(at[0], at[1], 200, 300, 1000, 800)).toEqual(want);
  });
});
