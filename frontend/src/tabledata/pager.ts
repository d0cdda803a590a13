// The pager of a table data tab: how many pages to offer, and the texts around it.

export const pageSize = 100;

// The number of pages once page `page` came back with `rows` rows: from the planner's estimate
// when it has one, else the current page (a short page) or one more (a full one). A full page
// always offers the next one whatever the estimate says; an empty page after the first ends the
// paging there. Never below the current page.
export function pageCount(page: number, rows: number, estimate: number | bigint): number {
  let total: number;
  if (estimate > 0) total = Number((BigInt(typeof estimate === 'number' ? Math.trunc(estimate) : estimate) + BigInt(pageSize) - 1n) / BigInt(pageSize));
  else total = rows < pageSize ? page : page + 1;
  if (rows >= pageSize) total = Math.max(total, page + 1);
  if (rows === 0) total = page;
  return Math.max(total, page, 1);
}

// "~12,345 rows" in the user's digit grouping; empty without an estimate.
export function estimateText(estimate: number | bigint, locale?: string): string {
  return estimate > 0 ? `~${new Intl.NumberFormat(locale).format(estimate)} rows` : '';
}

export interface PagerState {
  page: number;
  total: number;
  canBack: boolean;
  canForward: boolean;
  label: string;
}

// The pager's buttons and label: first and previous off on page 1, next and last off on the last.
export function pagerState(page: number, total: number): PagerState {
  return { page, total, canBack: page > 1, canForward: page < total, label: `Page ${page} of ${total}` };
}

// "3 pending edits (not yet saved)"; empty with nothing pending.
export function pendingText(n: number): string {
  return n > 0 ? `${n} pending edit${n === 1 ? '' : 's'} (not yet saved)` : '';
}

// "Saved: 1 inserted, 2 updated, 0 deleted".
export function savedText(counts: { inserts: number; updates: number; deletes: number }): string {
  return `Saved: ${counts.inserts} inserted, ${counts.updates} updated, ${counts.deletes} deleted`;
}

// "1 insert · 2 update · 0 delete — applied in a single transaction".
export function reviewSummary(counts: { inserts: number; updates: number; deletes: number }): string {
  return `${counts.inserts} insert · ${counts.updates} update · ${counts.deletes} delete — applied in a single transaction`;
}
