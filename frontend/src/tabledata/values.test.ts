import { describe, expect, it } from 'vitest';
import { cellDisplay, displayArrayLiteral, kindOf, layoutJson, quotedArrayLiteral, readArray, sameValue } from './values';

describe('a column kind follows its type', () => {
  it.each([
    ['jsonb', 'json'],
    ['JSON', 'json'],
    ['int4[]', 'array'],
    ['text[]', 'array'],
    ['bool', 'bool'],
    ['boolean', 'bool'],
    ['int8', 'number'],
    ['double precision', 'number'],
    ['money', 'number'],
    ['numeric', 'number'],
    ['bytea', 'text'],
    ['timestamptz', 'text'],
    ['oid:16385', 'text'],
  ])('%s is %s', (type, kind) => expect(kindOf(type)).toBe(kind));
});

describe('JSON text is laid out without touching strings or digits', () => {
  it.each([
    { text: '{"a": 1, "b": [1, 2]}', compact: '{"a":1,"b":[1,2]}', indented: '{\n  "a": 1,\n  "b": [\n    1,\n    2\n  ]\n}' },
    { text: ' { "s" : "x, y: {z}  \\" ]" } ', compact: '{"s":"x, y: {z}  \\" ]"}', indented: '{\n  "s": "x, y: {z}  \\" ]"\n}' },
    { text: '{"n": 12345678901234567890.000100, "e": 1.0E+2}', compact: '{"n":12345678901234567890.000100,"e":1.0E+2}', indented: '{\n  "n": 12345678901234567890.000100,\n  "e": 1.0E+2\n}' },
    { text: '{ "o": { }, "l": [ ] }', compact: '{"o":{},"l":[]}', indented: '{\n  "o": {},\n  "l": []\n}' },
    { text: '"just \\\\ text"', compact: '"just \\\\ text"', indented: '"just \\\\ text"' },
  ])('$text', ({ text, compact, indented }) => {
    expect(layoutJson(text)).toBe(compact);
    expect(layoutJson(text, 2)).toBe(indented);
  });

  it('refuses text that is not JSON', () => {
    expect(() => layoutJson('{"a": }')).toThrow(SyntaxError);
  });
});

describe('array literal text is read element by element', () => {
  it.each([
    { text: '', want: [] },
    { text: '  {}  ', want: [] },
    { text: 'plain', want: ['plain'] },
    { text: '{1,2,3}', want: ['1', '2', '3'] },
    { text: '{ a , NULL,null, "NULL"}', want: ['a', null, null, 'NULL'] },
    { text: '{"a,b","say \\"hi\\"","back\\\\slash",""}', want: ['a,b', 'say "hi"', 'back\\slash', ''] },
    { text: '{"\\x"}', want: ['x'] },
  ])('$text', ({ text, want }) => expect(readArray(text)).toEqual(want));

  it('reads a list as its elements, BigInts digit for digit', () => {
    expect(readArray([1, null, 9007199254740993n, 'x', true])).toEqual(['1', null, '9007199254740993', 'x', 'true']);
  });
});

describe('array literals are written', () => {
  it.each([
    { elements: [], shown: '{}', sent: '{}' },
    { elements: ['1', '2'], shown: '{1,2}', sent: '{"1","2"}' },
    { elements: ['', 'null', 'a b', 'a,b', '{x}', 'q"', 'b\\s', null], shown: '{"","null","a b","a,b","{x}","q\\"","b\\\\s",NULL}', sent: '{"","null","a b","a,b","{x}","q\\"","b\\\\s",NULL}' },
    { elements: ['tab\there'], shown: '{"tab\there"}', sent: '{"tab\there"}' },
  ])('$shown', ({ elements, shown, sent }) => {
    expect(displayArrayLiteral(elements)).toBe(shown);
    expect(quotedArrayLiteral(elements)).toBe(sent);
    expect(readArray(sent)).toEqual(elements);
  });
});

describe('a committed value is compared with the loaded one', () => {
  it.each([
    { kind: 'json', loaded: '{"a": 1, "b": "x y"}', value: '{"a":1,\n "b":"x y"}', same: true, why: 'only white space changed' },
    { kind: 'json', loaded: '{"a": 1}', value: '{"a": 1.0}', same: false, why: 'the digits changed' },
    { kind: 'json', loaded: '{"b": "x y"}', value: '{"b": "x  y"}', same: false, why: 'a string changed' },
    { kind: 'json', loaded: { a: [1, 2] }, value: '{"a":[1, 2]}', same: true, why: 'a decoded value against its text' },
    { kind: 'array', loaded: '{1,2,NULL}', value: '{"1","2",NULL}', same: true, why: 'quoting alone' },
    { kind: 'array', loaded: [1, 2, null], value: '{"1","2",NULL}', same: true, why: 'a list against its literal' },
    { kind: 'array', loaded: '{a,NULL}', value: '{"a","NULL"}', same: false, why: 'NULL against the text NULL' },
    { kind: 'array', loaded: '{}', value: '{""}', same: false, why: 'an empty element is no empty array' },
    { kind: 'text', loaded: null, value: '', same: false, why: 'NULL is not the empty text' },
    { kind: 'text', loaded: '', value: null, same: false, why: 'the empty text is not NULL' },
    { kind: 'text', loaded: null, value: null, same: true, why: 'NULL is NULL' },
    { kind: 'number', loaded: 9007199254740993n, value: '9007199254740993', same: true, why: 'a BigInt against its digits' },
    { kind: 'number', loaded: 9007199254740993n, value: '9007199254740992', same: false, why: 'one digit off beyond 2^53' },
    { kind: 'number', loaded: '12.50', value: '12.5', same: false, why: 'numeric text compares as text' },
    { kind: 'number', loaded: 5, value: '5', same: true, why: 'an int4 against typed text' },
    { kind: 'bool', loaded: true, value: true, same: true, why: 'the same choice' },
    { kind: 'bool', loaded: false, value: null, same: false, why: 'NULL chosen' },
    { kind: 'text', loaded: '\\x00ff', value: '\\x00FF', same: false, why: 'bytea text by its text' },
  ] as const)('$why', ({ kind, loaded, value, same }) => expect(sameValue(loaded, value, kind)).toBe(same));
});

describe('a cell reads by its kind', () => {
  it.each([
    { kind: 'json', value: '{"a": [1, 2]}', text: '{"a":[1,2]}', tooltip: '{\n  "a": [\n    1,\n    2\n  ]\n}' },
    { kind: 'json', value: 'not json {', text: 'not json {', tooltip: 'not json {' },
    { kind: 'array', value: ['a b', null, 'c'], text: '{"a b",NULL,c}', tooltip: '{"a b",NULL,c}' },
    { kind: 'number', value: 123456789012345678901234567890n, text: '123456789012345678901234567890', tooltip: '123456789012345678901234567890' },
    { kind: 'number', value: '0.10000000000000000001', text: '0.10000000000000000001', tooltip: '0.10000000000000000001' },
    { kind: 'text', value: '\\xdeadbeef', text: '\\xdeadbeef', tooltip: '\\xdeadbeef' },
    { kind: 'text', value: { k: 1 }, text: '{"k":1}', tooltip: '{"k":1}' },
  ] as const)('$kind $text', ({ kind, value, text, tooltip }) => expect(cellDisplay(value, kind)).toEqual({ text, tooltip }));
});
