// The saved-queries panel's search, grouping and tag parsing.

import type { SavedQuery } from '../bridge';

// Queries whose name, SQL, folder, description and tags, joined by spaces, contain the text
// (ignoring letter case).
export function searchSaved(list: readonly SavedQuery[], text: string): SavedQuery[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((s) => [s.name, s.sql, s.folder ?? '', s.description ?? '', ...(s.tags ?? [])].join(' ').toLowerCase().includes(q));
}

export interface SavedGroup {
  name: string;
  queries: SavedQuery[];
}

// Groups by trimmed folder ("Ungrouped" when empty), groups in order of first appearance.
export function groupSaved(list: readonly SavedQuery[]): SavedGroup[] {
  const groups: SavedGroup[] = [];
  for (const s of list) {
    const name = (s.folder ?? '').trim() || 'Ungrouped';
    let group = groups.find((g) => g.name === name);
    if (!group) groups.push((group = { name, queries: [] }));
    group.queries.push(s);
  }
  return groups;
}

// Tags typed as "a, b,,c ": split at commas, trimmed, blanks dropped.
export function parseTags(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter(Boolean);
}

// The distinct non-blank folders, for the form's suggestions.
export function folderNames(list: readonly SavedQuery[]): string[] {
  return [...new Set(list.map((s) => (s.folder ?? '').trim()).filter(Boolean))];
}
