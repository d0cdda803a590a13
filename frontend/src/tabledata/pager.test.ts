import { describe, expect, it } from 'vitest';
import { estimateText, pageCount, pagerState, pendingText, reviewSummary, savedText } from './pager';

describe('the page count', () => {
  it.each([
    { why: 'an estimate gives its pages, rounded up', page: 1, rows: 100, estimate: 250, total: 3 },
    { why: 'an estimate of exactly two pages', page: 2, rows: 100, estimate: 200, total: 3 },
    { why: 'no estimate and a short page ends at this page', page: 1, rows: 7, estimate: 0, total: 1 },
    { why: 'no estimate and exactly 100 rows offers the next page', page: 1, rows: 100, estimate: 0, total: 2 },
    { why: 'no estimate, a full fourth page offers a fifth', page: 4, rows: 100, estimate: 0, total: 5 },
    { why: 'a full page offers the next whatever the estimate says', page: 1, rows: 100, estimate: 40, total: 2 },
    { why: 'a stale low estimate never hides a following full page', page: 6, rows: 100, estimate: 120, total: 7 },
    { why: 'an empty following page ends the paging', page: 2, rows: 0, estimate: 0, total: 2 },
    { why: 'an empty page ends the paging despite a high estimate', page: 3, rows: 0, estimate: 100000, total: 3 },
    { why: 'an empty table has one page', page: 1, rows: 0, estimate: 0, total: 1 },
    { why: 'a short page with a high estimate keeps the estimate', page: 1, rows: 50, estimate: 1000, total: 10 },
    { why: 'never below the current page', page: 5, rows: 20, estimate: 150, total: 5 },
    { why: 'an estimate beyond 2^53 as BigInt', page: 1, rows: 100, estimate: 9007199254740993n, total: 90071992547410 },
  ])('$why', ({ page, rows, estimate, total }) => expect(pageCount(page, rows, estimate)).toBe(total));
});

describe('the pager', () => {
  it.each([
    { page: 1, total: 1, canBack: false, canForward: false },
    { page: 1, total: 2, canBack: false, canForward: true },
    { page: 2, total: 3, canBack: true, canForward: true },
    { page: 3, total: 3, canBack: true, canForward: false },
  ])('page $page of $total', ({ page, total, canBack, canForward }) => {
    expect(pagerState(page, total)).toEqual({ page, total, canBack, canForward, label: `Page ${page} of ${total}` });
  });
});

describe('the texts around the grid', () => {
  it.each([
    [0, 'en-US', ''],
    [1234567, 'en-US', '~1,234,567 rows'],
    [1234567, 'de-DE', '~1.234.567 rows'],
    [12345678901234567890n, 'en-US', '~12,345,678,901,234,567,890 rows'],
  ] as const)('estimate %s in %s reads "%s"', (estimate, locale, text) => expect(estimateText(estimate, locale)).toBe(text));

  it.each([
    [0, ''],
    [1, '1 pending edit (not yet saved)'],
    [3, '3 pending edits (not yet saved)'],
  ])('%i pending reads "%s"', (n, text) => expect(pendingText(n)).toBe(text));

  it('counts a save and a review', () => {
    expect(savedText({ inserts: 1, updates: 2, deletes: 0 })).toBe('Saved: 1 inserted, 2 updated, 0 deleted');
    expect(reviewSummary({ inserts: 0, updates: 1, deletes: 3 })).toBe('0 insert · 1 update · 3 delete — applied in a single transaction');
  });
});
