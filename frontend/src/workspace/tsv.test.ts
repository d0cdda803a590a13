import { describe, expect, it } from 'vitest';
import { tsvCell, tsvText } from './tsv';

describe('a cell copied as TSV', () => {
  it.each([
    { what: 'NULL is empty', value: null, want: '' },
    { what: 'an empty text stays empty', value: '', want: '' },
    { what: 'a tab becomes a space', value: 'a\tb', want: 'a b' },
    { what: 'line breaks become spaces', value: 'one\ntwo\r\nthree\rfour', want: 'one two three four' },
    { what: 'a large integer keeps its digits', value: 9007199254740993n, want: '9007199254740993' },
    { what: 'JSON is the compact text', value: { k: [1, 'x\ty'] }, want: '{"k":[1,"x\\ty"]}' },
    { what: 'a long value is whole', value: 'x'.repeat(5000), want: 'x'.repeat(5000) },
    { what: 'a boolean is its text', value: false, want: 'false' },
  ])('$what', ({ value, want }) => {
    expect(tsvCell(value)).toBe(want);
  });
});

describe('a range copied as TSV', () => {
  const columns = ['id', 'name', 'note', 'n'].map((name) => ({ name, dataType: 'text' }));
  const rows = [
    [1, 'ann', null, '1.50'],
    [2, 'bob', 'two\nlines', '-3'],
    [3, 'cy', 'x', null],
  ];
  const order = [2, 0, 1];
  const rowAt = (p: number) => rows[order[p]];

  it('joins the cells of the range in display order', () => {
    expect(tsvText(columns, rowAt, { top: 0, bottom: 1, left: 1, right: 3 }, false)).toBe('cy\tx\t\nann\t\t1.50');
  });
  it('puts the headers of the range first', () => {
    expect(tsvText(columns, rowAt, { top: 2, bottom: 2, left: 0, right: 2 }, true)).toBe('id\tname\tnote\n2\tbob\ttwo lines');
  });
  it('copies one cell as its text alone', () => {
    expect(tsvText(columns, rowAt, { top: 1, bottom: 1, left: 3, right: 3 }, false)).toBe('1.50');
  });
});
