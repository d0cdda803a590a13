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

// A cell of the grid: a display position and a column.
export interface Cell {
  row: number;
  col: number;
}

// The selected rectangle of cells, from the anchor (where it started) to the current cell.
export interface CellRange {
  anchor: Cell;
  current: Cell;
}

export interface Bounds {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

// The rows and columns the range spans, inclusive.
export function rangeBounds(r: CellRange): Bounds {
  return {
    top: Math.min(r.anchor.row, r.current.row),
    bottom: Math.max(r.anchor.row, r.current.row),
    left: Math.min(r.anchor.col, r.current.col),
    right: Math.max(r.anchor.col, r.current.col),
  };
}

export function inRange(r: CellRange | null, row: number, col: number): boolean {
  if (!r) return false;
  const b = rangeBounds(r);
  return row >= b.top && row <= b.bottom && col >= b.left && col <= b.right;
}

// A range of one cell.
export function cellRange(cell: Cell): CellRange {
  return { anchor: cell, current: cell };
}

// Every cell of a grid of `rows` × `cols`; null when it has no cell.
export function allCells(rows: number, cols: number): CellRange | null {
  return rows > 0 && cols > 0 ? { anchor: { row: 0, col: 0 }, current: { row: rows - 1, col: cols - 1 } } : null;
}

export type Move = 'up' | 'down' | 'left' | 'right' | 'rowStart' | 'rowEnd' | 'pageUp' | 'pageDown' | 'first' | 'last';

// The range after a key press: the current cell moves (by `page` rows for PageUp/PageDown,
// clamped to the grid); with `extend` the anchor stays, else the range shrinks to the new
// current cell. Without a range the move starts at the first cell. Null for an empty grid.
export function moveCell(r: CellRange | null, move: Move, extend: boolean, size: { rows: number; cols: number; page: number }): CellRange | null {
  if (size.rows <= 0 || size.cols <= 0) return null;
  if (!r) return cellRange({ row: 0, col: 0 });
  const clampRow = (n: number) => Math.max(0, Math.min(size.rows - 1, n));
  const clampCol = (n: number) => Math.max(0, Math.min(size.cols - 1, n));
  const { row, col } = r.current;
  const step: Record<Move, Cell> = {
    up: { row: row - 1, col },
    down: { row: row + 1, col },
    left: { row, col: col - 1 },
    right: { row, col: col + 1 },
    rowStart: { row, col: 0 },
    rowEnd: { row, col: size.cols - 1 },
    pageUp: { row: row - Math.max(1, size.page), col },
    pageDown: { row: row + Math.max(1, size.page), col },
    first: { row: 0, col },
    last: { row: size.rows - 1, col },
  };
  const next = { row: clampRow(step[move].row), col: clampCol(step[move].col) };
  return extend ? { anchor: r.anchor, current: next } : cellRange(next);
}

// The row selection that goes with a cell range: the rows it spans, anchored where it started.
export function rowsOfRange(r: CellRange): Selection {
  const { top, bottom } = rangeBounds(r);
  const rows = new Set<number>();
  for (let i = top; i <= bottom; i++) rows.add(i);
  return { rows, anchor: r.anchor.row };
}

// The move a key press asks for in the grid (`mod`: Ctrl, or Command on macOS); null for any
// other key.
export function keyMove(key: string, mod: boolean): Move | null {
  switch (key) {
    case 'ArrowUp':
      return mod ? 'first' : 'up';
    case 'ArrowDown':
      return mod ? 'last' : 'down';
    case 'ArrowLeft':
      return mod ? 'rowStart' : 'left';
    case 'ArrowRight':
      return mod ? 'rowEnd' : 'right';
    case 'Home':
      return mod ? 'first' : 'rowStart';
    case 'End':
      return mod ? 'last' : 'rowEnd';
    case 'PageUp':
      return 'pageUp';
    case 'PageDown':
      return 'pageDown';
    default:
      return null;
  }
}
