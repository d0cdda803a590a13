// The schema browser: the "SCHEMAS" header with its refresh button, the filter over the loaded
// objects and the tree. Only the rows in view are rendered (rows have one fixed height), so a
// folder of tens of thousands of objects opens and filters as fast as a small one.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { shellStore } from '../app';
import { emitPageEvent, openContextMenu, useStore, type MenuEntry } from '../ui';
import { menuFor, openTableData } from './tree_menus';
import { filterRows, nodeIndexes, parentRow, visibleRows, type Row, type TreeNode } from './tree_model';
import { closeNode, openNode, reloadTree, selectNode, setFilter, showInTree, toggleNode, treeStore } from './tree_state';
import { dropObjectIndex } from './object_index';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:schema-refreshed': true;
  }
}

const rowHeight = 22;
const overscan = 8;

const icons: Record<string, string> = { schema: '◇', folder: '▤', table: '▦', view: '◫', function: 'ƒ', sequence: '#', type: 'T' };

function iconOf(node: TreeNode): string {
  if (node.type === 'view' && node.metadata?.is_materialized === true) return '◩';
  return icons[node.type] ?? '·';
}

function openMenu(node: TreeNode, x: number, y: number): void {
  const entries: MenuEntry[] = menuFor(node).map((e) => ({ label: e.label, action: e.send }));
  openContextMenu(x, y, entries);
}

const TreeRow = memo(function TreeRow({ row, index, selected }: { row: Row; index: number; selected: boolean }) {
  const style = { top: index * rowHeight, paddingLeft: 6 + row.depth * 14 };
  if (row.kind === 'note') {
    // A note lines up with the labels of the rows beside it (after the twisty and the icon).
    return (
      <div className="q-tree-row q-tree-note" role="treeitem" aria-level={row.depth + 1} aria-disabled="true" aria-selected="false" style={{ ...style, paddingLeft: style.paddingLeft + 36 }}>
        {row.text}
      </div>
    );
  }
  const { node } = row;
  const args = node.type === 'function' ? node.metadata?.identity_args : undefined;
  return (
    <div
      id={`q-tree-row-${index}`}
      className={`q-tree-row q-tree-${node.type}${selected ? ' q-selected' : ''}`}
      role="treeitem"
      aria-level={row.depth + 1}
      aria-posinset={row.pos}
      aria-setsize={row.size}
      aria-expanded={node.hasChildren ? row.open : undefined}
      aria-selected={selected}
      data-index={index}
      data-key={node.key}
      title={node.label}
      style={style}
    >
      <span className="q-tree-twisty" aria-hidden="true">
        {node.hasChildren ? (row.open ? '▾' : '▸') : ''}
      </span>
      <span className="q-tree-icon" aria-hidden="true">
        {iconOf(node)}
      </span>
      <span className="q-tree-label">{node.label}</span>
      {typeof args === 'string' && <span className="q-tree-args">({args})</span>}
      {row.count !== undefined && <span className="q-count">{row.count}</span>}
      {row.loading && <span className="q-spin" aria-label="Loading">⟳</span>}
      {row.where && <span className="q-tree-where">{row.where}</span>}
    </div>
  );
});

export function SchemaTree() {
  const state = useStore(treeStore);
  const { schemas, children, open, filter, selected, revealSeq, loadingRoot } = state;
  const rows = useMemo(
    () => (filter.trim() ? filterRows({ schemas, children, open }, filter) : visibleRows({ schemas, children, open })),
    [schemas, children, open, filter],
  );
  const selectedIndex = useMemo(() => rows.findIndex((r) => r.kind === 'node' && r.node.key === selected), [rows, selected]);
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(400);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setViewport(el.clientHeight);
    const watch = new ResizeObserver(() => setViewport(el.clientHeight));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  // Scrolls so that row `index` is in view (centred when `centre`).
  const scrollToRow = (index: number, centre: boolean) => {
    const el = scroller.current;
    if (!el || index < 0) return;
    const top = index * rowHeight;
    if (centre) el.scrollTop = Math.max(0, top - (el.clientHeight - rowHeight) / 2);
    else if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = top + rowHeight - el.clientHeight;
    setScrollTop(el.scrollTop);
  };

  useEffect(() => {
    if (revealSeq) scrollToRow(selectedIndex, true);
    // Only a reveal scrolls by itself (the keyboard scrolls as it moves), so only its count
    // starts this effect.
  }, [revealSeq]);

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(rows.length, Math.ceil((scrollTop + viewport) / rowHeight) + overscan);

  const nodeAt = (index: number) => {
    const r = rows[index];
    return r?.kind === 'node' ? r : undefined;
  };

  const move = (index: number) => {
    const r = nodeAt(index);
    if (!r) return;
    selectNode(r.node.key);
    scrollToRow(index, false);
  };

  const menuAtRow = (index: number) => {
    const r = nodeAt(index);
    const el = scroller.current?.querySelector(`[data-index="${index}"]`);
    if (!r || !el) return;
    const box = el.getBoundingClientRect();
    openMenu(r.node, box.left + 16, box.bottom);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    const nodes = nodeIndexes(rows);
    const at = nodes.indexOf(selectedIndex);
    const r = nodeAt(selectedIndex);
    let handled = true;
    if (e.key === 'ArrowDown') move(nodes[at < 0 ? 0 : Math.min(nodes.length - 1, at + 1)]);
    else if (e.key === 'ArrowUp') move(nodes[at < 0 ? 0 : Math.max(0, at - 1)]);
    else if (e.key === 'Home') move(nodes[0]);
    else if (e.key === 'End') move(nodes[nodes.length - 1]);
    else if (e.key === 'ArrowRight' && r?.node.hasChildren && !filter.trim()) {
      if (!r.open) void openNode(r.node.key);
      else if (nodes[at + 1] !== undefined && rows[nodes[at + 1]].depth > r.depth) move(nodes[at + 1]);
    } else if (e.key === 'ArrowLeft' && r && !filter.trim()) {
      if (r.node.hasChildren && r.open) closeNode(r.node.key);
      else move(parentRow(rows, selectedIndex));
    } else if (e.key === 'Enter' && r) {
      if (filter.trim()) void showInTree(r.node);
      else if (r.node.hasChildren) void toggleNode(r.node.key);
      else openTableData(r.node);
    } else if ((e.key === 'F10' && e.shiftKey) || e.key === 'ContextMenu') menuAtRow(selectedIndex);
    else handled = false;
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const rowOf = (target: EventTarget) => {
    const el = (target as HTMLElement).closest?.('[data-index]');
    return el ? Number(el.getAttribute('data-index')) : -1;
  };

  // "↻": "Go to Object…" reads the objects again too.
  const refresh = () => {
    dropObjectIndex(shellStore.get().activeId);
    void reloadTree().then(() => emitPageEvent('quorvel:schema-refreshed', {}));
  };

  return (
    <section className="q-schema-browser" aria-label="Schema browser">
      <div className="q-schema-head">
        <span>SCHEMAS</span>
        {loadingRoot && <span className="q-spin" aria-label="Loading schemas">⟳</span>}
        <button type="button" className="q-icon-button" title="Refresh" aria-label="Refresh schemas" onClick={refresh}>
          ↻
        </button>
      </div>
      <input
        type="search"
        className="q-tree-filter"
        placeholder="Filter loaded objects…"
        aria-label="Filter loaded objects"
        title="Filters the objects of the folders opened so far; open a folder to include its objects. Enter or a double click shows a match in the tree"
        value={filter}
        onChange={(e) => {
          setFilter(e.target.value);
          if (scroller.current) scroller.current.scrollTop = 0;
          setScrollTop(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && filter) {
            e.preventDefault();
            e.stopPropagation();
            setFilter('');
          } else if (e.key === 'ArrowDown') {
            e.preventDefault();
            scroller.current?.focus();
            if (selectedIndex < 0) move(nodeIndexes(rows)[0]);
          }
        }}
      />
      <div
        ref={scroller}
        className="q-tree"
        role="tree"
        aria-label="Schemas"
        tabIndex={0}
        aria-activedescendant={selectedIndex >= first && selectedIndex < last ? `q-tree-row-${selectedIndex}` : undefined}
        onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
        onKeyDown={onKeyDown}
        onClick={(e) => {
          const r = nodeAt(rowOf(e.target));
          if (!r) return;
          selectNode(r.node.key);
          if (filter.trim()) return;
          if (r.node.hasChildren) void toggleNode(r.node.key);
          else openTableData(r.node);
        }}
        onDoubleClick={(e) => {
          const r = nodeAt(rowOf(e.target));
          if (r && filter.trim()) void showInTree(r.node);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          const index = rowOf(e.target);
          const r = nodeAt(index);
          if (r) {
            selectNode(r.node.key);
            openMenu(r.node, e.clientX, e.clientY);
          } else if (e.target === e.currentTarget && nodeAt(selectedIndex)) menuAtRow(selectedIndex);
        }}
      >
        {filter.trim() && rows.length === 0 && <div className="q-tree-row q-tree-note">No loaded object matches</div>}
        <div className="q-tree-rows" style={{ height: rows.length * rowHeight }}>
          {rows.slice(first, last).map((row, i) => (
            <TreeRow key={row.kind === 'node' ? row.node.key : row.key} row={row} index={first + i} selected={first + i === selectedIndex} />
          ))}
        </div>
      </div>
    </section>
  );
}
