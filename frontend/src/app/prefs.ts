// Preferences in the page's local storage. Every value is a string; a value that is not one of
// the allowed ones reads as absent. Storage that cannot be read or written is ignored.

export type ThemeMode = 'system' | 'light' | 'dark';
export const themeModes: readonly ThemeMode[] = ['system', 'light', 'dark'];
export const zoomLevels = [1, 1.1, 1.25, 1.4] as const;

export interface FormatOptions {
  keywordCase: 'upper' | 'lower' | 'preserve';
  indentWidth: 2 | 4;
}
export interface ExportOptions {
  delimiter: string;
  header: boolean;
  quoteAll: boolean;
}

export const keys = {
  theme: 'quorvel:theme',
  zoom: 'quorvel:zoom',
  sidebarWidth: 'quorvel:sidebarWidth',
  serversCollapsed: 'quorvel:serversCollapsed',
  checkUpdates: 'quorvel:checkUpdatesOnStartup',
  formatOptions: 'quorvel:formatOptions',
  exportOptions: 'quorvel:exportOptions',
  groupCollapsed: 'quorvel:groupCollapsed',
  ddlLockTimeout: 'quorvel:ddlLockTimeoutSeconds',
} as const;

export type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readPref(key: string, storage: Storage | null = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string, storage: Storage | null = pageStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Not storable: the value lives until the page is reloaded.
  }
}

export function parseTheme(raw: string | null): ThemeMode {
  return themeModes.includes(raw as ThemeMode) ? (raw as ThemeMode) : 'system';
}

export function parseZoom(raw: string | null): number {
  const level = zoomLevels.find((z) => String(z) === raw);
  return level ?? 1;
}

// The stored sidebar width in pixels, or null (the stylesheet's default applies).
export function parseSidebarWidth(raw: string | null): number | null {
  if (raw === null || !/^\d+$/.test(raw)) return null;
  return Number(raw);
}

function parseObject(raw: string | null): Record<string, unknown> {
  try {
    const value: unknown = raw === null ? null : JSON.parse(raw);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Field by field: a missing or invalid field takes its default.
export function parseFormatOptions(raw: string | null): FormatOptions {
  const o = parseObject(raw);
  return {
    keywordCase: o.keywordCase === 'lower' || o.keywordCase === 'preserve' ? o.keywordCase : 'upper',
    indentWidth: o.indentWidth === 4 ? 4 : 2,
  };
}

export function parseExportOptions(raw: string | null): ExportOptions {
  const o = parseObject(raw);
  return {
    delimiter: typeof o.delimiter === 'string' && o.delimiter !== '' ? o.delimiter : ',',
    header: typeof o.header === 'boolean' ? o.header : true,
    quoteAll: typeof o.quoteAll === 'boolean' ? o.quoteAll : false,
  };
}

// Anything but "false" means on.
export function parseCheckUpdates(raw: string | null): boolean {
  return raw !== 'false';
}

// The collapsed group names ("" is the ungrouped section); anything else reads as none.
export function parseGroupCollapsed(raw: string | null): string[] {
  try {
    const value: unknown = raw === null ? [] : JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

// The next zoom level in `step` direction, stopping at the ends.
export function stepZoom(level: number, step: 1 | -1): number {
  const at = zoomLevels.indexOf(level as (typeof zoomLevels)[number]);
  const next = Math.min(zoomLevels.length - 1, Math.max(0, (at < 0 ? 0 : at) + step));
  return zoomLevels[next];
}

export function nextTheme(mode: ThemeMode): ThemeMode {
  return themeModes[(themeModes.indexOf(mode) + 1) % themeModes.length];
}

// How long a designer's statement may wait for a lock another session holds, in milliseconds:
// the stored whole seconds (0: without limit), 5 s when unset or unreadable.
export function parseLockTimeoutMs(raw: string | null): number {
  const seconds = raw !== null && /^\d{1,5}$/.test(raw.trim()) ? Number(raw.trim()) : 5;
  return seconds * 1000;
}
