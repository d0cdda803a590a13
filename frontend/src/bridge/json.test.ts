import { describe, expect, it } from 'vitest';
import { parseJson, stringifyJson } from './json';

describe('parseJson', () => {
  it.each([
    { what: 'an int8 beyond 2^53 stays exact', text: '[9223372036854775807]', want: [9223372036854775807n] },
    { what: 'the smallest int8 stays exact', text: '{"v":-9223372036854775808}', want: { v: -9223372036854775808n } },
    { what: 'the largest safe integer stays a number', text: '[9007199254740991]', want: [9007199254740991] },
    { what: 'one beyond the safe range is a BigInt', text: '[9007199254740993]', want: [9007199254740993n] },
    { what: 'a long fraction stays a number', text: '[0.12345678901234567]', want: [0.12345678901234567] },
    { what: 'an exponent stays a number', text: '[12345678901234567e3]', want: [12345678901234567e3] },
    { what: 'digits inside strings are left alone', text: '{"s":"12345678901234567890","e":"a\\"b\\u00e9"}', want: { s: '12345678901234567890', e: 'a"bé' } },
    {
      what: 'a streamed chunk keeps every other cell',
      text: ' {"execId":"tab-1","rows":[[1,null,true,"x",[1,2],{"a":false}],[99999999999999999999,-0.5,false,"",[],{}]]} ',
      want: { execId: 'tab-1', rows: [[1, null, true, 'x', [1, 2], { a: false }], [99999999999999999999n, -0.5, false, '', [], {}]] },
    },
  ])('$what', ({ text, want }) => {
    expect(parseJson(text)).toEqual(want);
  });

  it('keeps a "__proto__" key an ordinary property', () => {
    const value = parseJson('{"__proto__":{"x":1},"n":12345678901234567890}') as Record<string, unknown>;
    expect(Object.keys(value)).toEqual(['__proto__', 'n']);
    expect(({} as Record<string, unknown>).x).toBeUndefined();
  });

  it.each(['[12345678901234567890', '{"a":12345678901234567890,}', '[12345678901234567890] x', '"12345678901234567', '[01234567890123456]'])(
    'rejects %s as not JSON',
    (text) => {
      expect(() => parseJson(text)).toThrow(SyntaxError);
    },
  );
});

describe('stringifyJson', () => {
  it('writes a BigInt back with all its digits and leaves strings alone', () => {
    expect(stringifyJson({ rows: [[9223372036854775807n, '9223372036854775807', -1n]] })).toBe(
      '{"rows":[[9223372036854775807,"9223372036854775807",-1]]}',
    );
  });
  it('turns undefined into null', () => {
    expect(stringifyJson(undefined)).toBe('null');
  });
  it('round-trips a parsed payload', () => {
    const text = '{"rows":[[18446744073709551615,"a",null]]}';
    expect(stringifyJson(parseJson(text))).toBe(text);
  });
});

describe('parseJson on malformed text with long digit runs', () => {
  it.each(['[1234567890123456789.]', '[-12345678901234567890e]', '["1234567890123456\\', '[tru, 12345678901234567]', '{"a" 12345678901234567}'])('rejects %s', (text) => {
    expect(() => parseJson(text)).toThrow(SyntaxError);
  });
  it('reads escapes, exponents and negative zero beside long integers', () => {
    expect(parseJson('["a\\\\b\\n", 1E+2, -0.5e-1, 12345678901234567890]')).toEqual(['a\\b\n', 100, -0.05, 12345678901234567890n]);
  });
});
