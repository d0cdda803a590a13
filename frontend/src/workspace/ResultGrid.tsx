// The virtual result grid: only the rows in view plus 8 above and below are in the page, with
// spacer rows standing for the rest. Rows are fixed-height blocks laid out on one column
// template, so that scrolling or appending rows lays out only the rows in view. Streamed rows are appended without re-rendering what is
// out of view; sorting, column widths and row selection live here.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { mac } from '../shell/state';
import { openContextMenu, type MenuEntry } from '../ui';
import { copyFormats, copyResults, exportResults } from './actions';
import { cellText } from './cells';
import type { ResultData } from './outcome';
import { resultStatus } from './outcome_text';
import { clickRow, emptySelection, selectAll, selectedInOrder, type Selection } from './selection';
import { sortOrder } from './sort';
import { setGridView } from './state';

const overscan = 8;
const defaultRowHeight = 28;
const defaultViewport = 600;
const defaultColumnWidth = 160;
const minColumnWidth = 48;

interface Sort {
  column: number;
  ascending: boolean;
}

// The results context menu: four copy entries, a separator and four export entries.
export function resultMenu(): MenuEntry[] {
  return [
    ...copyFormats.map((f) => ({ label: `Copy as ${f.label}`, action: () => copyResults(f) })),
    'separator' as const,
    ...copyFormats.map((f) => ({ label: `Export to ${f.label} file…`, action: () => exportResults(f) })),
  ];
}

export function ResultGrid({ data, version, selectAllSignal }: { data: ResultData; version: number; selectAllSignal: number }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(defaultViewport);
  const [rowHeight, setRowHeight] = useState(defaultRowHeight);
  const [measureSeq, remeasure] = useReducer((n: number) => n + 1, 0);
  const [widths, setWidths] = useState<number[]>(() => data.columns.map(() => defaultColumnWidth));
  const [sort, setSort] = useState<Sort | null>(null);
  const [order, setOrder] = useState<number[] | null>(null);
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const measuredRow = useRef<HTMLDivElement>(null);

  const count = data.rows.length;
  const rowAt = useCallback((position: number) => data.rows[order ? order[position] : position], [data, order]);

  // Sorting waits for the stream to end; rows then arrive in their final order.
  useEffect(() => {
    if (!sort || data.streaming) return;
    setOrder(sortOrder(data.rows, sort.column, sort.ascending));
  }, [sort, data, data.streaming]);

  // Only a press made while this grid shows selects (the rows loaded at that moment); rows
  // arriving later do not, nor does a press made for an earlier result.
  const pressesSeen = useRef(selectAllSignal);
  useEffect(() => {
    if (selectAllSignal === pressesSeen.current) return;
    pressesSeen.current = selectAllSignal;
    setSelection(selectAll(count));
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
    const onZoom = () => remeasure();
    window.addEventListener('quorvel:zoomchange', onZoom);
    return () => {
      observer.disconnect();
      window.removeEventListener('quorvel:zoomchange', onZoom);
    };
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
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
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

  const onRowClick = (position: number, e: React.MouseEvent) => {
    const toggle = mac ? e.metaKey : e.ctrlKey;
    setSelection((s) => clickRow(s, position, e.shiftKey ? 'range' : toggle ? 'toggle' : 'plain'));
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
      >
        {data.columns.map((_, c) => {
          const v = row[c];
          return v === null || v === undefined ? (
            <div key={c} role="gridcell" className="q-cell q-null">
              NULL
            </div>
          ) : (
            <div key={c} role="gridcell" className="q-cell">
              {cellText(v)}
            </div>
          );
        })}
      </div>,
    );
  }

  return (
    <div className="q-grid-wrap" data-version={version}>
      <div className="q-grid-status" data-testid="grid-status">
        <span title={status.truncatedTip || undefined}>{status.text}</span>
      </div>
      {!data.streaming && count === 0 && (data.rowCount ?? 0) === 0 ? (
        <div className="q-grid-empty">No rows returned.</div>
      ) : (
        <div
          className="q-grid-scroll"
          ref={scroller}
          data-testid="grid"
          // Rendered within the scroll event, so the rows in view are painted in the same frame.
          onScroll={(e) => {
            const top = e.currentTarget.scrollTop;
            flushSync(() => setScrollTop(top));
          }}
          onContextMenu={(e) => {
            if (!count) return;
            e.preventDefault();
            openContextMenu(e.clientX, e.clientY, resultMenu());
          }}
        >
          <div className="q-grid" role="grid" aria-rowcount={count + 1} style={{ width: totalWidth, ['--q-grid-columns' as string]: widths.map((w) => `${w}px`).join(' ') }}>
            <div className="q-grid-head" role="row">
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
            <div className="q-spacer-row" style={{ height: first * rowHeight }} />
            {rows}
            <div className="q-spacer-row" style={{ height: (count - last) * rowHeight }} />
          </div>
        </div>
      )}
    </div>
  );
}
