import { describe, expect, it } from 'vitest';
import { formatSql } from './format';

describe('formatSql', () => {
  it.each([
    { options: { keywordCase: 'lower', indentWidth: 2 } as const, want: 'select\n  a,\n  b\nfrom\n  t\nwhere\n  x = 1' },
    { options: { keywordCase: 'upper', indentWidth: 4 } as const, want: 'SELECT\n    a,\n    b\nFROM\n    t\nWHERE\n    x = 1' },
  ])('formats with keyword case $options.keywordCase and indent $options.indentWidth', ({ options, want }) => {
    expect(formatSql('SELECT a, b FROM t where x = 1', options)).toBe(want);
  });

  it('keeps casts and keyword case as written when asked to preserve', () => {
    expect(formatSql('Select x::int From t', { keywordCase: 'preserve', indentWidth: 2 })).toBe('Select\n  x::int\nFrom\n  t');
  });

  it('throws on text it cannot parse', () => {
    expect(() => formatSql('select (((', { keywordCase: 'upper', indentWidth: 2 })).toThrow();
  });
});
