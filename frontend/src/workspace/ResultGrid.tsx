// The virtual result grid: only the rows in view plus 8 above and below are in the page, with
// spacer rows standing for the rest. Rows are fixed-height blocks laid out on one column
// template, so that scrolling or appending rows lays out only the rows in view. Streamed rows
// are appended without re-rendering what is out of view. Sorting, column widths, the row
// selection, the current cell with its range and the scroll position live in the result's
// grid memory, so that they survive switching tabs. The grid takes the keyboard focus: arrows,
// Home/End, PageUp/PageDown move the current cell (Shift extends the range), mod+A selects all,
// mod+C copies the range as TSV, Enter (or a double click) opens the cell viewer.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { offered } from '../bridge';
import { mac } from '../app';
import { onPageEvent, openContextMenu, sortKindOf, sortOrder, toast, type MenuEntry } from '../ui';
import { copyFormats, copyResults, exportRefusal, exportResults } from './actions';
import { cellText } from './cells';
import { CellViewer, type ViewedCell } from './CellViewer';
import type { ResultData } from './outcome';
import { resultStatus } from './outcome_text';
import { allCells, cellRange, clickRow, emptySelection, inRange, keyMove, moveCell, rangeBounds, rowsOfRange, selectAll, selectedInOrder, type Bounds, type CellRange, type Selection } from './selection';
import { gridMemory, setGridView, tabs } from './state';
import { tsvText } from './tsv';

declare module '../ui/page_events' {
  interface HandledPageEvents {
    'quorvel:zoomchange': true;
  }
}

const overscan = 8;
const defaultRowHeight = 28;
const defaultViewport = 600;
const defaultColumnWidth = 160;
const minColumnWidth = 48;
// the longest tooltip a cell gets; the cell viewer shows the whole value
const tooltipLength = 500;

interface Sort {
  column: number;
  ascending: boolean;
}

// The results context menu: "Copy with headers", then, once the back end offers exports, the
// four copy entries, a separator and the four export entries (disabled, saying why, when the
// tab's last run is not one to run again: see exportRefusal).
export function resultMenu(copyWithHeaders: () => void): MenuEntry[] {
  const own: MenuEntry[] = [{ label: 'Copy with headers', action: copyWithHeaders }];
  if (!offered('ExportService')) return own;
  const refusal = exportRefusal(tabs.active());
  return [
    ...own,
    ...copyFormats.map((f) => ({ label: `Copy as ${f.label}`, action: () => copyResults(f) })),
    'separator' as const,
    ...copyFormats.map((f) => ({ label: `Export to ${f.label} file…`, action: () => exportResults(f), disabled: refusal !== null, tooltip: refusal ?? undefined })),
  ];
}

function tooltip(text: string): string {
  return text.length > tooltipLength ? `${text.slice(0, tooltipLength)}…` : text;
}

export function ResultGrid({ data, version, selectAllSignal }: { data: ResultData; version: number; selectAllSignal: number }) {
  const memory = gridMemory(data, () => data.columns.map(() => defaultColumnWidth));
  const scroller = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(memory.scrollTop);
  const [viewport, setViewport] = useState(defaultViewport);
  const [rowHeight, setRowHeight] = useState(defaultRowHeight);
  const [measureSeq, remeasure] = useReducer((n: number) => n + 1, 0);
  const [widths, setWidths] = useState<number[]>(memory.widths);
  const [sort, setSort] = useState<Sort | null>(memory.sort);
  const [selection, setSelection] = useState<Selection>(memory.selection);
  const [range, setRange] = useState<CellRange | null>(memory.range);
  const [viewed, setViewed] = useState<ViewedCell | null>(null);
  const measuredRow = useRef<HTMLDivElement>(null);

  // Sorting waits for the stream to end; rows then arrive in their final order. The order is
  // kept with the result, so coming back to it does not sort again.
  const order = useMemo(() => {
    if (!sort || data.streaming) return null;
    const kept = memory.order;
    if (kept && kept.column === sort.column && kept.ascending === sort.ascending) return kept.positions;
    const positions = sortOrder(data.rows, sort.column, sort.ascending, sortKindOf(data.columns[sort.column]?.dataType));
    memory.order = { ...sort, positions };
    return positions;
  }, [sort, data, data.streaming, memory]);

  useEffect(() => {
    Object.assign(memory, { sort, widths, selection, range });
  }, [memory, sort, widths, selection, range]);

  const count = data.rows.length;
  const columnCount = data.columns.length;
  const rowAt = useCallback((position: number) => data.rows[order ? order[position] : position], [data, order]);

  // Only a press made while this grid shows selects (the rows loaded at that moment); rows
  // arriving later do not, nor does a press made for an earlier result.
  const pressesSeen = useRef(selectAllSignal);
  useEffect(() => {
    if (selectAllSignal === pressesSeen.current) return;
    pressesSeen.current = selectAllSignal;
    setSelection(selectAll(count));
    setRange(allCells(count, columnCount));
  }, [selectAllSignal]);

  useEffect(() => {
    setGridView({ columns: () => data.columns, rowCount: () => data.rows.length, rowAt, selected: () => selectedInOrder(selection) });
    return () => setGridView(null);
  }, [data, rowAt, selection]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setViewport(el.clientHeight || defaultViewport);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    const stopZoom = onPageEvent('quorvel:zoomchange', () => remeasure());
    return () => {
      observer.disconnect();
      stopZoom();
    };
  }, []);

  // Back where the grid was left.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = memory.scrollTop;
    el.scrollLeft = memory.scrollLeft;
  }, []);

  // The first rendered row gives the row height; measured again after a zoom change.
  useLayoutEffect(() => {
    const h = measuredRow.current?.getBoundingClientRect().height;
    if (h && Math.abs(h - rowHeight) > 0.5) setRowHeight(h);
  }, [measureSeq, count > 0, rowHeight]);

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((scrollTop + viewport) / rowHeight) + overscan);
  // Rows are keyed by slot, not position, so that scrolling refills the same elements.
  const slots = Math.ceil(viewport / rowHeight) + 2 * overscan + 2;
  const totalWidth = useMemo(() => widths.reduce((a, b) => a + b, 0), [widths]);

  const pickSort = (column: number) => {
    setSort((s) => ({ column, ascending: s?.column === column ? !s.ascending : true }));
    setSelection(emptySelection);
    setRange(null);
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
    memory.scrollTop = 0;
  };

  const startResize = (column: number, e: React.PointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const startX = e.clientX;
    const startWidth = widths[column] ?? defaultColumnWidth;
    const move = (ev: PointerEvent) => {
      const w = Math.round(startWidth + ev.clientX - startX);
      if (w >= minColumnWidth) setWidths((ws) => ws.map((x, i) => (i === column ? w : x)));
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const columnOf = (target: EventTarget): number | null => {
    const col = (target as Element).closest?.('[data-col]')?.getAttribute('data-col');
    return col === null || col === undefined ? null : Number(col);
  };

  const onRowClick = (position: number, e: React.MouseEvent) => {
    const toggle = mac ? e.metaKey : e.ctrlKey;
    setSelection((s) => clickRow(s, position, e.shiftKey ? 'range' : toggle ? 'toggle' : 'plain'));
    const col = columnOf(e.target);
    if (col === null) return;
    const cell = { row: position, col };
    setRange((r) => (e.shiftKey && r ? { anchor: r.anchor, current: cell } : cellRange(cell)));
  };

  const view = (row: number, col: number) => {
    const column = data.columns[col];
    if (column && row < count) setViewed({ column: column.name, dataType: column.dataType, value: rowAt(row)[col] });
  };

  // Puts the cells of `bounds` on the clipboard as TSV and says what it copied.
  const copyCells = (bounds: Bounds, headers: boolean) => {
    const text = tsvText(data.columns, rowAt, bounds, headers);
    const rows = bounds.bottom - bounds.top + 1;
    const cols = bounds.right - bounds.left + 1;
    navigator.clipboard.writeText(text).then(
      () => toast(rows * cols === 1 ? 'Copied 1 cell' : `Copied ${rows} × ${cols} cells`),
      (err: unknown) => toast(`Copy failed: ${err instanceof Error ? err.message : String(err)}`),
    );
  };
  const wholeGrid = (): Bounds => ({ top: 0, bottom: count - 1, left: 0, right: columnCount - 1 });

  // Brings the current cell into view below the sticky header.
  const reveal = ({ row, col }: { row: number; col: number }) => {
    const el = scroller.current;
    if (!el) return;
    const headHeight = head.current?.offsetHeight ?? 0;
    const top = row * rowHeight;
    const room = el.clientHeight - headHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowHeight > el.scrollTop + room) el.scrollTop = top + rowHeight - room;
    const left = widths.slice(0, col).reduce((a, b) => a + b, 0);
    const right = left + (widths[col] ?? defaultColumnWidth);
    if (left < el.scrollLeft) el.scrollLeft = left;
    else if (right > el.scrollLeft + el.clientWidth) el.scrollLeft = right - el.clientWidth;
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    // a header's sort button keeps its own keys
    if (!count || !columnCount || e.altKey || (e.target as Element).closest('button')) return;
    const mod = mac ? e.metaKey : e.ctrlKey;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (mod && key === 'a') {
      handled();
      setSelection(selectAll(count));
      setRange(allCells(count, columnCount));
    } else if (mod && key === 'c') {
      handled();
      copyCells(range ? rangeBounds(range) : wholeGrid(), false);
    } else if (key === 'Enter' && !mod && range) {
      handled();
      view(range.current.row, range.current.col);
    } else {
      const move = keyMove(key, mod);
      if (!move) return;
      handled();
      const page = Math.max(1, Math.floor(((scroller.current?.clientHeight ?? viewport) - (head.current?.offsetHeight ?? 0)) / rowHeight) - 1);
      const next = moveCell(range, move, e.shiftKey, { rows: count, cols: columnCount, page });
      if (!next) return;
      setRange(next);
      setSelection(rowsOfRange(next));
      reveal(next.current);
    }
  };

  const status = resultStatus(data);
  const rows: React.ReactNode[] = [];
  for (let p = first; p < last; p++) {
    const row = rowAt(p);
    rows.push(
      <div
        key={p % slots}
        ref={p === first ? measuredRow : undefined}
        role="row"
        data-row={p}
        aria-rowindex={p + 2}
        aria-selected={selection.rows.has(p)}
        className={`q-grid-row${p % 2 ? ' q-odd' : ''}`}
        onMouseDown={(e) => e.shiftKey && e.preventDefault()}
        onClick={(e) => onRowClick(p, e)}
        onDoubleClick={(e) => {
          const col = columnOf(e.target);
          if (col !== null) view(p, col);
        }}
      >
        {data.columns.map((_, c) => {
          const v = row[c];
          const current = range?.current.row === p && range.current.col === c;
          const marks = `${inRange(range, p, c) ? ' q-in-range' : ''}${current ? ' q-current' : ''}`;
          if (v === null || v === undefined) {
            return (
              <div key={c} role="gridcell" data-col={c} aria-selected={current || undefined} className={`q-cell q-null${marks}`}>
                NULL
              </div>
            );
          }
          const text = cellText(v);
          return (
            <div key={c} role="gridcell" data-col={c} aria-selected={current || undefined} className={`q-cell${marks}`} title={tooltip(text)}>
              {text}
            </div>
          );
        })}
      </div>,
    );
  }

  const empty = !data.streaming && count === 0;
  return (
    <div className="q-grid-wrap" data-version={version}>
      <div className="q-grid-status" data-testid="grid-status">
        <span title={status.truncatedTip || undefined}>{status.text}</span>
      </div>
      <div
        className="q-grid-scroll"
        ref={scroller}
        data-testid="grid"
        tabIndex={0}
        aria-label="Result grid"
        onKeyDown={onKeyDown}
        // Rendered within the scroll event, so the rows in view are painted in the same frame.
        onScroll={(e) => {
          const { scrollTop: top, scrollLeft: left } = e.currentTarget;
          memory.scrollTop = top;
          memory.scrollLeft = left;
          flushSync(() => setScrollTop(top));
        }}
        onContextMenu={(e) => {
          if (!count) return;
          e.preventDefault();
          // A press outside the range makes the pressed cell the current one.
          const row = Number((e.target as Element).closest?.('[data-row]')?.getAttribute('data-row') ?? NaN);
          const col = columnOf(e.target);
          let menuRange = range;
          if (col !== null && Number.isInteger(row) && !inRange(range, row, col)) {
            menuRange = cellRange({ row, col });
            setRange(menuRange);
          }
          // The focus comes back to the grid after the entry ran, for the keys that follow.
          const refocus = (entry: MenuEntry): MenuEntry =>
            entry === 'separator'
              ? entry
              : {
                  ...entry,
                  action: () => {
                    scroller.current?.focus({ preventScroll: true });
                    return entry.action();
                  },
                };
          openContextMenu(e.clientX, e.clientY, resultMenu(() => copyCells(menuRange ? rangeBounds(menuRange) : wholeGrid(), true)).map(refocus));
        }}
      >
        <div className="q-grid" role="grid" aria-rowcount={count + 1} style={{ width: totalWidth, ['--q-grid-columns' as string]: widths.map((w) => `${w}px`).join(' ') }}>
          <div className="q-grid-head" role="row" ref={head}>
            {data.columns.map((col, i) => (
              <div
                key={i}
                role="columnheader"
                className="q-grid-th"
                title={`Type: ${col.dataType}`}
                aria-sort={sort?.column === i ? (sort.ascending ? 'ascending' : 'descending') : undefined}
              >
                <button type="button" className="q-grid-sort" onClick={() => pickSort(i)}>
                  {col.name}
                  {sort?.column === i && <span className="q-sort-mark">{sort.ascending ? ' ▲' : ' ▼'}</span>}
                </button>
                <span className="q-col-resize" onPointerDown={(e) => startResize(i, e)} />
              </div>
            ))}
          </div>
          {empty ? (
            <div className="q-grid-empty-row">No rows returned.</div>
          ) : (
            <>
              <div className="q-spacer-row" style={{ height: first * rowHeight }} />
              {rows}
              <div className="q-spacer-row" style={{ height: (count - last) * rowHeight }} />
            </>
          )}
        </div>
      </div>
      {viewed && <CellViewer cell={viewed} onClose={() => setViewed(null)} />}
    </div>
  );
}
