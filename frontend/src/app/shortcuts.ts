// Keyboard shortcuts: a shortcut is a list of parts such as ['mod', 'shift', 'k']. Presses and
// shortcuts are compared in one normal form; labels follow the platform's conventions.

export type Shortcut = readonly string[];

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const modifierOrder = ['mod', 'ctrl', 'meta', 'shift', 'alt'];
const modifierKeys = new Set(['control', 'shift', 'alt', 'meta', 'os', 'altgraph']);

// The normal form: modifiers first (mod, ctrl, meta, shift, alt), then the other parts in their
// order, joined by "+", all lower case. ['Shift', 'mod', 'K'] and ['mod', 'shift', 'k'] agree.
export function normalizeShortcut(parts: Shortcut): string {
  const lower = parts.map((p) => p.toLowerCase());
  const mods = modifierOrder.filter((m) => lower.includes(m));
  const rest = lower.filter((p) => !modifierOrder.includes(p));
  return [...mods, ...rest].join('+');
}

// The normal form of a key press, or null for a press of a modifier alone. On macOS Command is
// `mod` and Control `ctrl`; elsewhere Control is `mod` and the Meta key `meta`.
export function pressCombo(e: KeyPress, mac: boolean): string | null {
  const key = e.key.toLowerCase();
  if (!key || modifierKeys.has(key)) return null;
  const parts: string[] = [];
  if (mac) {
    if (e.metaKey) parts.push('mod');
    if (e.ctrlKey) parts.push('ctrl');
  } else {
    if (e.ctrlKey) parts.push('mod');
    if (e.metaKey) parts.push('meta');
  }
  if (e.shiftKey) parts.push('shift');
  if (e.altKey) parts.push('alt');
  parts.push(key === ' ' ? 'space' : key);
  return normalizeShortcut(parts);
}

const labels: Record<string, [string, string]> = {
  mod: ['Ctrl', '⌘'],
  shift: ['Shift', '⇧'],
  alt: ['Alt', '⌥'],
  enter: ['Enter', '↵'],
};

// The label of a shortcut, its parts in their listed order: "Ctrl+Shift+k", on macOS "⌘⇧k"
// (other parts as written). Empty for no shortcut.
export function shortcutLabel(parts: Shortcut | undefined, mac: boolean): string {
  if (!parts || parts.length === 0) return '';
  const shown = parts.map((p) => labels[p.toLowerCase()]?.[mac ? 1 : 0] ?? p);
  return shown.join(mac ? '' : '+');
}
