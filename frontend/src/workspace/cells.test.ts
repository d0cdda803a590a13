import { describe, expect, it } from 'vitest';
import { cellText, viewerText } from './cells';

describe('the cell viewer shows the whole value', () => {
  it.each([
    { what: 'NULL', value: null, type: 'text', kind: 'null', text: 'NULL' },
    { what: 'a jsonb object pretty-printed, large integers exact', value: { a: [1, 9007199254740993n], b: null }, type: 'jsonb', kind: 'json', text: '{\n  "a": [\n    1,\n    9007199254740993\n  ],\n  "b": null\n}' },
    { what: 'an array cell as JSON', value: ['x', null], type: 'text[]', kind: 'json', text: '[\n  "x",\n  null\n]' },
    { what: 'a json number scalar', value: 5, type: 'json', kind: 'json', text: '5' },
    { what: 'bytea as hex', value: '3q2+7wA=', type: 'bytea', kind: 'hex', text: '\\xdeadbeef00' },
    { what: 'empty bytea', value: '', type: 'bytea', kind: 'hex', text: '\\x' },
    { what: 'bytea that is no Base64 as sent', value: 'not base64!', type: 'bytea', kind: 'text', text: 'not base64!' },
    { what: 'long text whole', value: 'word '.repeat(400), type: 'text', kind: 'text', text: 'word '.repeat(400) },
    { what: 'numeric as sent', value: '12345678901234567890.123456789', type: 'numeric', kind: 'text', text: '12345678901234567890.123456789' },
  ])('$what', ({ value, type, kind, text }) => {
    expect(viewerText(value, type)).toEqual({ kind, text });
  });

  it('keeps the grid text compact', () => {
    expect(cellText({ a: [1, 2] })).toBe('{"a":[1,2]}');
  });
});
