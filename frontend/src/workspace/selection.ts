// Row selection in the result grid: click, toggle (Ctrl / Command) and range (Shift) from an
// anchor. Indexes are positions in the displayed order.

export interface Selection {
  rows: ReadonlySet<number>;
  anchor: number | null;
}

export const emptySelection: Selection = { rows: new Set(), anchor: null };

export type ClickKind = 'plain' | 'toggle' | 'range';

// The selection after a click on row `index`.
export function clickRow(sel: Selection, index: number, kind: ClickKind): Selection {
  if (kind === 'toggle') {
    const rows = new Set(sel.rows);
    if (rows.has(index)) rows.delete(index);
    else rows.add(index);
    return { rows, anchor: index };
  }
  if (kind === 'range' && sel.anchor !== null) {
    const [from, to] = sel.anchor <= index ? [sel.anchor, index] : [index, sel.anchor];
    const rows = new Set<number>();
    for (let i = from; i <= to; i++) rows.add(i);
    return { rows, anchor: sel.anchor };
  }
  return { rows: new Set([index]), anchor: index };
}

// Every loaded row.
export function selectAll(count: number): Selection {
  const rows = new Set<number>();
  for (let i = 0; i < count; i++) rows.add(i);
  return { rows, anchor: count > 0 ? 0 : null };
}

// The selected positions in ascending order.
export function selectedInOrder(sel: Selection): number[] {
  return [...sel.rows].sort((a, b) => a - b);
}
