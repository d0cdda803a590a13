import { describe, expect, it } from 'vitest';
import { thrownMessage } from './thrown';

describe('the message shown for a thrown value', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    { thrown: new TypeError('p.group.trim is not a function'), want: 'p.group.trim is not a function' },
    { thrown: new RangeError(''), want: 'RangeError' },
    { thrown: 'plain text', want: 'plain text' },
    { thrown: '   ', want: 'unknown error' },
    { thrown: { code: 7 }, want: '{"code":7}' },
    { thrown: undefined, want: 'undefined' },
    { thrown: null, want: 'null' },
    { thrown: cyclic, want: '[object Object]' },
    { thrown: 12n, want: '12' },
  ])('$want', ({ thrown, want }) => {
    expect(thrownMessage(thrown)).toBe(want);
  });
});
