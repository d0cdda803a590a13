import { describe, expect, it } from 'vitest';
import { ident, literal, qualified } from './sql_blocks';

describe('the SQL building blocks', () => {
  it.each([
    ['plain', '"plain"'],
    ['Upper Case', '"Upper Case"'],
    ['a"b', '"a""b"'],
    ['select', '"select"'],
    ['名前', '"名前"'],
  ])('quote the name %s as %s', (name, quoted) => expect(ident(name)).toBe(quoted));

  it('qualify a name with its schema unless the schema is empty', () => {
    expect(qualified('My Schema', 't"1')).toBe('"My Schema"."t""1"');
    expect(qualified('', 't')).toBe('"t"');
  });

  it.each([
    ["it's", "'it''s'"],
    ['', "''"],
    ['C:\\dir', "E'C:\\\\dir'"],
    ["\\'; drop table x; --", "E'\\\\''; drop table x; --'"],
  ])('write %s as the literal %s', (text, lit) => expect(literal(text)).toBe(lit));
});
