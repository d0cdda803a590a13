import { describe, expect, it } from 'vitest';
import { keyAction } from './keys';

const press = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('keyAction', () => {
  it.each([
    ['F11 toggles fullscreen everywhere', press('F11'), false, 'fullscreen'],
    ['Ctrl+Q quits on Linux', press('q', { ctrlKey: true }), false, 'quit'],
    ['Ctrl+Q with caps lock quits on Linux', press('Q', { ctrlKey: true }), false, 'quit'],
    ['Command+Q quits on macOS', press('q', { metaKey: true }), true, 'quit'],
    ['Ctrl+Q does nothing on macOS', press('q', { ctrlKey: true }), true, null],
    ['Ctrl+Shift+Q is not quit', press('q', { ctrlKey: true, shiftKey: true }), false, null],
    ['a plain q is typing', press('q'), false, null],
    ['Ctrl+F11 is not fullscreen', press('F11', { ctrlKey: true }), false, null],
  ] as const)('%s', (_name, event, mac, want) => {
    expect(keyAction(event, mac)).toBe(want);
  });
});
