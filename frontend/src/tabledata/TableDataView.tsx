// A table data tab: one table a page of 100 rows at a time, edited like a spreadsheet. Edits,
// new rows and deletes are staged in the grid and written only by "Save changes", after the
// review of the statements, in one transaction. Staged changes are kept per tab (memory.ts), so
// that switching tabs or pages loses none of them.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { DBService, errorText, TableService, type PreviewResult } from '../bridge';
import { openExportTable, openImportCsv } from '../importexport';
import { choiceDialog, openContextMenu, sortKindOf, sortOrder, toast, useStore } from '../ui';
import { ArrayEditor } from './ArrayEditor';
import type { EditorEnd } from './CellEditor';
import { DataGrid, targetKey, type ClickKind, type GridCell, type Sort, type Target } from './DataGrid';
import { JsonEditor } from './JsonEditor';
import { memoryOf } from './memory';
import { insertRowMenu, loadedRowMenu } from './menus';
import { estimateText, pageCount, pagerState, pageSize, pendingText, savedText } from './pager';
import { buildRequest, dropStale, staleChanges } from './request';
import { FailureDialog, RefusedDialog, ReviewDialog } from './ReviewDialog';
import { saveChanges } from './saving';
import * as staging from './staging';
import { elementType, kindOf } from './values';

type Dialog =
  | { kind: 'review'; preview: PreviewResult; answer: (apply: boolean) => void }
  | { kind: 'failure'; message: string; unknown: boolean }
  | { kind: 'refused'; problems: string[] }
  | { kind: 'json' | 'array'; target: Target; col: number };

interface Selection {
  keys: ReadonlySet<string>;
  anchor: string | null;
}

const noSelection: Selection = { keys: new Set(), anchor: null };
const readOnlyText = 'This connection is read-only (safe mode) — editing is disabled.';

export function TableDataView({ tabId, connId, schema, table }: { tabId: string; connId: string; schema: string; table: string }) {
  const kept = memoryOf(tabId);
  const { staged, needsReload, saving } = useStore(kept);
  const setStaged = (change: staging.Staged | ((s: staging.Staged) => staging.Staged)) =>
    kept.set((k) => ({ staged: typeof change === 'function' ? change(k.staged) : change }));
  const [data, setData] = useState<staging.TablePage | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [error, setError] = useState('');
  const [pager, setPager] = useState(() => pagerState(kept.get().page, kept.get().page));
  const [readOnly, setReadOnly] = useState(false);
  const [selection, setSelection] = useState(noSelection);
  const [focused, setFocused] = useState<GridCell | null>(null);
  const [editing, setEditing] = useState<GridCell | null>(null);
  const [sort, setSort] = useState<Sort | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  // answers an open review with Cancel when the tab goes away, so that its save ends
  const openReview = useRef<((apply: boolean) => void) | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
      openReview.current?.(false);
    },
    [],
  );
  const loads = useRef(0);
  const gridBox = useRef<HTMLDivElement>(null);

  // Loads page `p`; an answer that a later load overtook is dropped.
  const load = useCallback(
    async (p: number) => {
      const seq = ++loads.current;
      setLoading(true);
      setEditing(null);
      const ro = await DBService.GetConnectionState().then((s) => !!s?.read_only, () => false);
      let failure = '';
      let next: staging.TablePage | null = null;
      try {
        const result = await TableService.GetTableData(schema, table, p, pageSize, connId);
        if (result) next = staging.readPage(result);
        else failure = 'No response from backend.';
      } catch (err) {
        failure = errorText(err) || 'Loading the table failed';
      }
      if (seq !== loads.current) return;
      setReadOnly(ro);
      setData(next);
      setError(failure);
      if (next) kept.set({ page: next.page, needsReload: false });
      setPager(next ? pagerState(next.page, pageCount(next.page, next.rows.length, next.estimate)) : pagerState(1, 1));
      setSelection(noSelection);
      setFocused(null);
      setLoading(false);
      setLoadedOnce(true);
    },
    [schema, table, connId, kept],
  );
  useEffect(() => void load(kept.get().page), [load]);
  const reload = () => load(pager.page);

  const editable = !!data?.editable && !readOnly;
  // changes are staged while no save runs
  const canChange = editable && !saving;
  const reason = readOnly ? readOnlyText : data?.reason || 'This result has no editable row identity.';
  const pending = staging.pendingCount(staged);

  // The page's rows in display order: sorted within the page by the loaded values.
  const rows = useMemo(() => {
    if (!data || !sort) return data?.rows ?? [];
    return sortOrder(data.rows.map((r) => r.values), sort.column, sort.ascending, sortKindOf(data.columns[sort.column]?.dataType)).map((i) => data.rows[i]);
  }, [data, sort]);

  const targetOf = (key: string): Target | undefined => {
    const row = data?.rows.find((r) => r.key === key);
    if (row) return { kind: 'row', row };
    const insert = staged.inserts.find((r) => `+${r.id}` === key);
    return insert && { kind: 'insert', row: insert };
  };

  const valueOf = (target: Target, col: number): unknown => {
    if (!data) return null;
    return target.kind === 'row' ? staging.shownValue(staged, data, target.row, col) : staging.insertValue(target.row, data.columns[col].name);
  };

  const commit = (target: Target, col: number, value: unknown) => {
    if (!data) return;
    const name = data.columns[col].name;
    setStaged((s) => (target.kind === 'row' ? staging.commitCell(s, data, target.row, name, value) : staging.setInsertCell(s, target.row.id, name, value)));
  };

  const startEdit = (target: Target, col: number) => {
    if (!data || saving) return;
    if (!editable) return toast(reason);
    if (target.kind === 'row' && staging.isDeleted(staged, target.row.key)) return toast('This row is staged for deletion — unstage the delete to edit it.');
    const kind = kindOf(data.columns[col].dataType);
    setFocused({ key: targetKey(target), col });
    if (kind === 'array' && data.meta[col]?.multiDimArray) return toast('Multidimensional arrays can’t be edited here.');
    if (kind === 'json' || kind === 'array') return setDialog({ kind, target, col });
    setEditing({ key: targetKey(target), col });
  };

  const onEditorEnd = (end: EditorEnd) => {
    const cell = editing;
    setEditing(null);
    const target = cell && targetOf(cell.key);
    if (!cell || !target || !data) return;
    if (end.commit) commit(target, cell.col, end.value);
    const next = cell.col + end.step;
    if (end.step && next >= 0 && next < data.columns.length) startEdit(target, next);
  };

  const onClickCell = (target: Target, col: number, how: ClickKind) => {
    setFocused({ key: targetKey(target), col });
    if (target.kind !== 'row') return;
    const key = target.row.key;
    setSelection((sel) => {
      if (how === 'toggle') {
        const keys = new Set(sel.keys);
        if (!keys.delete(key)) keys.add(key);
        return { keys, anchor: key };
      }
      const from = sel.anchor === null ? -1 : rows.findIndex((r) => r.key === sel.anchor);
      if (how === 'range' && from >= 0) {
        const to = rows.findIndex((r) => r.key === key);
        return { keys: new Set(rows.slice(Math.min(from, to), Math.max(from, to) + 1).map((r) => r.key)), anchor: sel.anchor };
      }
      return { keys: new Set([key]), anchor: key };
    });
  };

  const onMenu = (target: Target, col: number, x: number, y: number) => {
    setFocused({ key: targetKey(target), col });
    if (target.kind === 'insert') {
      const id = target.row.id;
      return openContextMenu(x, y, insertRowMenu({
        edit: () => startEdit(target, col),
        setNull: () => commit(target, col, null),
        setDefault: () => commit(target, col, staging.useDefault),
        remove: () => setStaged((s) => staging.removeInsert(s, id)),
      }));
    }
    const key = target.row.key;
    const name = data?.columns[col]?.name ?? '';
    const state = { editable: canChange, deleted: staging.isDeleted(staged, key), cellEdited: !!staging.cellEdit(staged, key, name), rowEdited: staged.edits.some((e) => e.key === key) };
    openContextMenu(x, y, loadedRowMenu(state, {
      edit: () => startEdit(target, col),
      setNull: () => commit(target, col, null),
      revertCell: () => setStaged((s) => staging.revertCell(s, key, name)),
      revertRow: () => setStaged((s) => staging.revertRow(s, key)),
      remove: () => data && setStaged((s) => staging.stageDeletes(s, data, [target.row]).staged),
      unstageDelete: () => setStaged((s) => staging.unstageDelete(s, key)),
    }));
  };

  // An import that wrote rows shows them: the current page is loaded again, staged changes kept.
  const importCsv = async () => {
    if ((await openImportCsv({ connId, schema, table })) && mounted.current) void reload();
  };

  const addRow = () => {
    setStaged(staging.addInsert);
    gridBox.current?.querySelector('.q-td-scroll')?.scrollTo({ top: 0 });
  };

  const deleteSelected = () => {
    if (!data) return;
    const { staged: next, added } = staging.stageDeletes(staged, data, rows.filter((r) => selection.keys.has(r.key)));
    if (!added) return toast('Select one or more rows first');
    setStaged(next);
    setSelection(noSelection);
  };

  const save = async () => {
    if (saving || pending === 0 || !data) return;
    if (needsReload) {
      const body = 'The outcome of the last commit is unknown: its changes may have been written. Reload the table to see what it holds before saving again; your staged changes are kept.';
      const answer = await choiceDialog({ title: 'Reload before saving', body, choices: [{ id: 'reload', label: 'Reload', tone: 'primary' }], defaultId: 'reload' });
      if (answer === 'reload') void reload();
      return;
    }
    const problems = staleChanges(staged, data);
    if (problems.length) return setDialog({ kind: 'refused', problems });
    kept.set({ saving: true });
    const request = buildRequest(staged, { connId, schema, table }, data.columns);
    const review = (preview: PreviewResult) =>
      new Promise<boolean>((resolve) => {
        const answer = (apply: boolean) => {
          openReview.current = null;
          setDialog(null);
          resolve(apply);
        };
        openReview.current = answer;
        setDialog({ kind: 'review', preview, answer });
      });
    const outcome = await saveChanges(request, review);
    kept.set({ saving: false });
    if (outcome.kind === 'saved') {
      toast(savedText(outcome.counts));
      kept.set({ staged: staging.nothingStaged });
      void reload();
    } else if (outcome.kind !== 'cancelled') {
      if (outcome.kind === 'unknown') kept.set({ needsReload: true });
      // a tab that was left meanwhile says it in a toast
      if (!mounted.current) toast(`Saving ${schema}.${table} failed: ${outcome.message}`, 8000);
      setDialog({ kind: 'failure', message: outcome.message, unknown: outcome.kind === 'unknown' });
    }
  };

  const pickSort = (column: number) => {
    setSort((s) => ({ column, ascending: s?.column === column ? !s.ascending : true }));
    setFocused(null);
  };

  const closeDialog = () => setDialog(null);
  const editorOf = (d: Dialog) => {
    if (!data || (d.kind !== 'json' && d.kind !== 'array')) return null;
    const column = data.columns[d.col];
    const value = valueOf(d.target, d.col);
    const start = value === staging.useDefault ? null : value;
    const done = (v: unknown) => {
      commit(d.target, d.col, v);
      closeDialog();
    };
    return d.kind === 'json' ? (
      <JsonEditor column={column.name} value={start} onCommit={done} onCancel={closeDialog} />
    ) : (
      <ArrayEditor column={column.name} elementType={elementType(column.dataType)} value={start} onCommit={done} onCancel={closeDialog} />
    );
  };

  const go = (p: number) => p !== pager.page && !loading && void load(p);
  return (
    <section className="q-td" aria-label={`Table data of ${schema}.${table}`}>
      <header className="q-td-head">
        <h2 className="q-td-title">{`${schema}.${table}`}</h2>
        <span className="q-td-info" data-testid="table-info">
          {data ? estimateText(data.estimate) : ''}
        </span>
      </header>
      <div className="q-td-toolbar">
        <button type="button" className="q-button q-button-small" title="Export this table to CSV/JSON" onClick={() => void openExportTable({ connId, schema, table })}>
          ⬇ Export
        </button>
        <button type="button" className="q-button q-button-small" title="Import a CSV file into this table" disabled={readOnly} onClick={() => void importCsv()}>
          ⬆ Import CSV
        </button>
        <button type="button" className="q-button q-button-small" title="Stage a new row" disabled={!canChange} onClick={addRow}>
          ➕ Add row
        </button>
        <button type="button" className="q-button q-button-small" title="Stage selected rows for deletion" disabled={!canChange || selection.keys.size === 0} onClick={deleteSelected}>
          🗑 Delete selected
        </button>
        <button type="button" className="q-button q-button-small q-button-primary" title="Review & apply staged changes in one transaction" disabled={!editable || pending === 0 || saving} onClick={() => void save()}>
          💾 Save changes
        </button>
        <span className="q-td-status" data-testid="edit-status">
          {editable && (pending > 0 ? pendingText(pending) : 'Double-click a cell to edit')}
          {canChange && pending > 0 && (
            <button type="button" className="q-td-link" onClick={() => setStaged(staging.nothingStaged)}>
              Revert all
            </button>
          )}
        </span>
      </div>
      {data && !editable && (
        <div className="q-td-banner" role="note">
          🔒 {reason}
        </div>
      )}
      <div className="q-td-body" ref={gridBox}>
        {loading ? (
          <p className="q-td-message">{loadedOnce ? 'Loading…' : 'Loading table data…'}</p>
        ) : error || !data ? (
          <p className="q-td-message q-td-error" role="alert">
            {error}
          </p>
        ) : (
          <DataGrid
            page={data}
            staged={staged}
            rows={rows}
            sort={sort}
            selection={selection.keys}
            focused={focused}
            editing={editing}
            onSort={pickSort}
            onClickCell={onClickCell}
            onEdit={startEdit}
            onMenu={onMenu}
            onEditorEnd={onEditorEnd}
            onEnter={() => {
              const target = focused && targetOf(focused.key);
              if (target && focused) startEdit(target, focused.col);
            }}
          />
        )}
      </div>
      <nav className="q-td-pager" aria-label="Pages">
        <button type="button" className="q-button q-button-small" title="First page" disabled={!pager.canBack} onClick={() => go(1)}>
          ⏮
        </button>
        <button type="button" className="q-button q-button-small" title="Previous page" disabled={!pager.canBack} onClick={() => go(pager.page - 1)}>
          ◀
        </button>
        <span className="q-td-page" data-testid="page-label">
          {pager.label}
        </span>
        <button type="button" className="q-button q-button-small" title="Next page" disabled={!pager.canForward} onClick={() => go(pager.page + 1)}>
          ▶
        </button>
        <button type="button" className="q-button q-button-small" title="Last page" disabled={!pager.canForward} onClick={() => go(pager.total)}>
          ⏭
        </button>
      </nav>
      {dialog?.kind === 'review' && <ReviewDialog preview={dialog.preview} onAnswer={dialog.answer} />}
      {dialog?.kind === 'failure' && <FailureDialog message={dialog.message} unknown={dialog.unknown} onClose={closeDialog} />}
      {dialog?.kind === 'refused' && (
        <RefusedDialog
          problems={dialog.problems}
          onClose={closeDialog}
          onDrop={() => {
            if (data) setStaged((s) => dropStale(s, data));
            closeDialog();
          }}
        />
      )}
      {dialog && editorOf(dialog)}
    </section>
  );
}
