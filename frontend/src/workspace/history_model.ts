// The history panel's filtering and row texts.

import type { HistoryEntry } from '../bridge';

export interface HistoryFilter {
  text: string;
  // "" for all connections
  connId: string;
}

// Entries of the chosen connection whose SQL contains the text, ignoring letter case.
export function filterHistory(entries: readonly HistoryEntry[], filter: HistoryFilter): HistoryEntry[] {
  const text = filter.text.toLowerCase();
  return entries.filter((e) => (!filter.connId || (e.conn_id ?? '') === filter.connId) && e.sql.toLowerCase().includes(text));
}

// The connection filter's options: each distinct connection id of the entries in first-seen
// order, named by its profile or shown as the id.
export function connectionOptions(entries: readonly HistoryEntry[], names: Record<string, string>): { id: string; label: string }[] {
  const seen: { id: string; label: string }[] = [];
  for (const e of entries) {
    const id = e.conn_id ?? '';
    if (id && !seen.some((o) => o.id === id)) seen.push({ id, label: names[id] || id });
  }
  return seen;
}

// The SQL with runs of white space collapsed, cut to 140 characters plus "…".
export function sqlPreview(sql: string): string {
  const flat = sql.replace(/\s+/g, ' ').trim();
  return flat.length > 140 ? `${flat.slice(0, 140)}…` : flat;
}

// The outcome column: failed runs, row counts of queries, affected rows of statements.
export function historyOutcome(e: HistoryEntry): string {
  if (!e.success) return `${e.duration_ms} ms · failed`;
  if (e.is_select) return `${e.row_count} ${e.row_count === 1 ? 'row' : 'rows'} · ${e.duration_ms} ms`;
  return `${e.row_count} affected · ${e.duration_ms} ms`;
}
