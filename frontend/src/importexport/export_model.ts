// What the table export dialog reads from its form and says about its run: the row limit, the
// execution id that names one run's progress events, and the closing line of a run.

import type { ExportSummary } from '../bridge';

export const limitMessage = '⚠ Row limit must be a whole number such as 1000 (or empty for all rows)';

// The limit the field asks for: 0 (all rows) when it is empty, zero or does not start with a
// digit; the number when the field holds only a whole number above 0. A number followed by
// anything else ("1,000", "1.5", "10 rows") is refused, since reading only its start would
// export something other than what was typed.
export function parseRowLimit(text: string): { limit: number } | { error: string } {
  const trimmed = text.trim();
  const lead = /^\d+/.exec(trimmed)?.[0];
  if (lead === undefined) return { limit: 0 };
  if (lead.length !== trimmed.length) return { error: limitMessage };
  const limit = Number(lead);
  if (!Number.isSafeInteger(limit)) return { error: limitMessage };
  return { limit };
}

// A fresh execution id: "exp_", the time in milliseconds, "_" and six base-36 characters of
// `random` (a number in [0, 1)).
export function newExecId(now = Date.now(), random = Math.random()): string {
  return `exp_${now}_${random.toString(36).slice(2, 8).padEnd(6, '0')}`;
}

// The last component of a path, by either kind of separator.
export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

// The line a finished run shows: a missing or cancelled answer was cancelled.
export function exportDoneText(summary: ExportSummary | null | undefined): string {
  if (!summary || summary.cancelled) return 'Export cancelled.';
  return `✓ Exported ${summary.rowCount ?? 0} row(s) to ${fileName(summary.path ?? '')}.`;
}

// True when the run wrote rows into a file.
export function exportWrote(summary: ExportSummary | null | undefined): boolean {
  return !!summary && !summary.cancelled && (summary.rowCount ?? 0) > 0;
}
