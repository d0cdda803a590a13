// Command palette filtering: a query matches a command when its letters appear in order in the
// title (or, failing that, in category + " " + title, at a 1000 penalty).

import type { Command } from '../app';

// Greedy left-to-right subsequence score of `query` in `text`: the position of the first match
// plus every letter skipped between consecutive matches; null when a letter is missing.
export function subsequenceScore(query: string, text: string): number | null {
  let score = 0;
  let at = -1;
  for (let i = 0; i < query.length; i++) {
    const found = text.indexOf(query[i], at + 1);
    if (found < 0) return null;
    score += i === 0 ? found : found - at - 1;
    at = found;
  }
  return score;
}

// The score of a command for the trimmed, lower-cased query, or null when it does not match.
export function commandScore(query: string, command: Pick<Command, 'title' | 'category'>): number | null {
  const title = command.title.toLowerCase();
  const inTitle = subsequenceScore(query, title);
  if (inTitle !== null) return inTitle;
  const inBoth = subsequenceScore(query, `${command.category.toLowerCase()} ${title}`);
  return inBoth === null ? null : inBoth + 1000;
}

// The commands to list for a query, best first (ties keep the given order). An empty query
// lists them all.
export function filterCommands<C extends Pick<Command, 'title' | 'category'>>(query: string, list: C[]): C[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...list];
  return list
    .map((c, i) => ({ c, i, score: commandScore(q, c) }))
    .filter((e): e is { c: C; i: number; score: number } => e.score !== null)
    .sort((a, b) => a.score - b.score || a.i - b.i)
    .map((e) => e.c);
}
