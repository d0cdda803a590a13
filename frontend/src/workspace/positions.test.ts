import { describe, expect, it } from 'vitest';
import { advanceCodePoints, errorRange, markedPosition } from './positions';

describe('server character positions in the editor’s UTF-16 text', () => {
  it.each([
    { what: 'plain text counts one unit per character', text: 'select 1', from: 0, count: 7, want: 7 },
    { what: 'an emoji is one character and two units', text: "'😀' x", from: 0, count: 3, want: 4 },
    { what: 'several astral characters add up', text: '𝔘𝔫𝔦 z', from: 0, count: 4, want: 7 },
    { what: 'a character of the Basic Multilingual Plane is one unit', text: 'é€ x', from: 0, count: 3, want: 3 },
    { what: 'counting starts at the offset given', text: '😀;😀x', from: 3, count: 1, want: 5 },
    { what: 'the end of the text is reachable', text: 'a😀', from: 0, count: 2, want: 3 },
    { what: 'past the end there is no offset', text: 'a😀', from: 0, count: 3, want: null },
  ])('$what', ({ text, from, count, want }) => {
    expect(advanceCodePoints(text, from, count)).toBe(want);
  });
});

describe('errorRange', () => {
  it.each([
    { what: 'the word at the position', doc: 'select 1;\nselec 2', base: 0, position: 11, want: { from: 10, to: 15 } },
    { what: 'a selection run starts at its offset', doc: 'select 1;\nselec 2', base: 10, position: 1, want: { from: 10, to: 15 } },
    { what: 'a quoted name is one word', doc: 'select * from "No ""Table"""', base: 0, position: 15, want: { from: 14, to: 28 } },
    { what: 'a symbol is one character', doc: 'select (1', base: 0, position: 8, want: { from: 7, to: 8 } },
    { what: 'emoji before the error shift it by their second units', doc: "select '😀😀', nope", base: 0, position: 14, want: { from: 15, to: 19 } },
    { what: 'an emoji at the position is marked whole', doc: 'select 😀', base: 0, position: 8, want: { from: 7, to: 9 } },
    { what: 'a quoted name holding an emoji is one word', doc: 'select * from "t😀"', base: 0, position: 15, want: { from: 14, to: 19 } },
    { what: 'emoji before a selected run do not count', doc: "-- 😀\nselec 1", base: 6, position: 1, want: { from: 6, to: 11 } },
    { what: 'a position past the text marks nothing', doc: 'select', base: 0, position: 7, want: null },
    { what: 'a position past a text with emoji marks nothing', doc: '😀😀', base: 0, position: 3, want: null },
  ])('$what', ({ doc, base, position, want }) => {
    expect(errorRange(doc, base, position)).toEqual(want);
  });

  it.each([
    { what: 'the error’s own position wins', e: { message: 'm', position: 9, statementPosition: 4 }, want: 9 },
    { what: 'else the failing statement’s start', e: { message: 'm', statementIndex: 2, statementPosition: 4 }, want: 4 },
    { what: 'else nothing', e: { message: 'm' }, want: undefined },
  ])('$what', ({ e, want }) => {
    expect(markedPosition(e)).toBe(want);
  });
});
