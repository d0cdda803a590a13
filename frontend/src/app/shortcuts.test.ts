import { describe, expect, it } from 'vitest';
import { normalizeShortcut, pressCombo, shortcutLabel } from './shortcuts';

const press = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('the normal form of a shortcut', () => {
  it.each([
    [['mod', 'shift', 'k'], 'mod+shift+k'],
    [['shift', 'mod', 'c'], 'mod+shift+c'],
    [['alt', 'Shift', 'ctrl', 'mod', 'F'], 'mod+ctrl+shift+alt+f'],
    [['mod', '+'], 'mod++'],
    [['F11'], 'f11'],
    [['mod', 'Enter'], 'mod+enter'],
  ])('%j becomes %s', (parts, want) => {
    expect(normalizeShortcut(parts)).toBe(want);
  });
});

describe('a key press becomes a combination', () => {
  it.each([
    ['Ctrl+K on Linux is mod+k', press('k', { ctrlKey: true }), false, 'mod+k'],
    ['Ctrl+Shift+C with caps lock on Linux', press('C', { ctrlKey: true, shiftKey: true }), false, 'mod+shift+c'],
    ['Command+K on macOS is mod+k', press('k', { metaKey: true }), true, 'mod+k'],
    ['Control+K on macOS is ctrl+k', press('k', { ctrlKey: true }), true, 'ctrl+k'],
    ['Meta+K on Linux is meta+k', press('k', { metaKey: true }), false, 'meta+k'],
    ['Command+Control+F on macOS', press('f', { metaKey: true, ctrlKey: true }), true, 'mod+ctrl+f'],
    ['Ctrl+Alt+Space', press(' ', { ctrlKey: true, altKey: true }), false, 'mod+alt+space'],
    ['Ctrl+Plus', press('+', { ctrlKey: true }), false, 'mod++'],
    ['F11 alone', press('F11'), false, 'f11'],
    ['a modifier alone is ignored', press('Control', { ctrlKey: true }), false, null],
    ['Shift alone is ignored', press('Shift', { shiftKey: true }), true, null],
  ] as const)('%s', (_name, event, mac, want) => {
    expect(pressCombo(event, mac)).toBe(want);
  });
});

describe('shortcut labels', () => {
  it.each([
    [['mod', 'k'], false, 'Ctrl+k'],
    [['mod', 'k'], true, '⌘k'],
    [['shift', 'mod', 'c'], false, 'Shift+Ctrl+c'],
    [['shift', 'mod', 'c'], true, '⇧⌘c'],
    [['mod', 'Enter'], false, 'Ctrl+Enter'],
    [['mod', 'Enter'], true, '⌘↵'],
    [['mod', 'alt', '.'], true, '⌘⌥.'],
    [['F11'], false, 'F11'],
    [['mod', 'ctrl', 'f'], true, '⌘ctrlf'],
    [[], false, ''],
  ])('%j (macOS %s) reads %s', (parts, mac, want) => {
    expect(shortcutLabel(parts, mac)).toBe(want);
  });
});
