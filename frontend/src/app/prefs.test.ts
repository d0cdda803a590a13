import { describe, expect, it } from 'vitest';
import {
  nextTheme,
  parseCheckUpdates,
  parseExportOptions,
  parseFormatOptions,
  parseGroupCollapsed,
  parseLockTimeoutMs,
  parseSidebarWidth,
  parseTheme,
  parseZoom,
  readPref,
  stepZoom,
  writePref,
} from './prefs';

describe('stored preferences fall back when invalid', () => {
  it.each([
    [null, 'system'],
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', 'system'],
    ['blue', 'system'],
  ])('theme %j reads %s', (raw, want) => expect(parseTheme(raw)).toBe(want));

  it.each([
    [null, 1],
    ['1', 1],
    ['1.1', 1.1],
    ['1.25', 1.25],
    ['1.4', 1.4],
    ['1.3', 1],
    ['2', 1],
    ['abc', 1],
  ])('zoom %j reads %s', (raw, want) => expect(parseZoom(raw)).toBe(want));

  it.each([
    [null, null],
    ['320', 320],
    ['32.5', null],
    ['-4', null],
    ['wide', null],
  ])('sidebar width %j reads %s', (raw, want) => expect(parseSidebarWidth(raw)).toBe(want));

  it.each([
    [null, { keywordCase: 'upper', indentWidth: 2 }],
    ['{"keywordCase":"lower","indentWidth":4}', { keywordCase: 'lower', indentWidth: 4 }],
    ['{"keywordCase":"LOWER","indentWidth":3}', { keywordCase: 'upper', indentWidth: 2 }],
    ['{"keywordCase":"preserve"}', { keywordCase: 'preserve', indentWidth: 2 }],
    ['[1,2]', { keywordCase: 'upper', indentWidth: 2 }],
    ['{not json', { keywordCase: 'upper', indentWidth: 2 }],
  ])('format options %j read field by field', (raw, want) => expect(parseFormatOptions(raw)).toEqual(want));

  it.each([
    [null, { delimiter: ',', header: true, quoteAll: false }],
    ['{"delimiter":"\\t","header":false,"quoteAll":true}', { delimiter: '\t', header: false, quoteAll: true }],
    ['{"delimiter":7,"header":"no"}', { delimiter: ',', header: true, quoteAll: false }],
  ])('export options %j read field by field', (raw, want) => expect(parseExportOptions(raw)).toEqual(want));

  it.each([
    [null, true],
    ['true', true],
    ['false', false],
    ['0', true],
  ])('update check %j reads %s', (raw, want) => expect(parseCheckUpdates(raw)).toBe(want));

  it.each([
    [null, 5000],
    ['12', 12000],
    [' 0 ', 0],
    ['-1', 5000],
    ['2.5', 5000],
    ['soon', 5000],
  ])('lock timeout %j reads %i ms', (raw, want) => expect(parseLockTimeoutMs(raw)).toBe(want));

  it.each([
    [null, []],
    ['["Prod",""]', ['Prod', '']],
    ['["Prod",3]', ['Prod']],
    ['{"a":1}', []],
    ['oops', []],
  ])('collapsed groups %j read %j', (raw, want) => expect(parseGroupCollapsed(raw)).toEqual(want));
});

describe('zoom and theme steps', () => {
  it.each([
    [1, 1, 1.1],
    [1.25, 1, 1.4],
    [1.4, 1, 1.4],
    [1, -1, 1],
    [1.1, -1, 1],
  ] as const)('from %s by %s goes to %s', (from, step, want) => expect(stepZoom(from, step)).toBe(want));

  it('cycles system, light, dark', () => {
    expect([nextTheme('system'), nextTheme('light'), nextTheme('dark')]).toEqual(['light', 'dark', 'system']);
  });
});

describe('storage that fails', () => {
  const broken = {
    getItem: () => {
      throw new Error('denied');
    },
    setItem: () => {
      throw new Error('full');
    },
  };
  it('reads as absent and ignores writes', () => {
    expect(readPref('quorvel:theme', broken)).toBe(null);
    expect(() => writePref('quorvel:theme', 'dark', broken)).not.toThrow();
  });
});
