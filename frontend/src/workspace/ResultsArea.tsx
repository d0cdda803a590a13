// The results area of a query tab: its toolbar and whatever the tab's last run left — the
// running stream, a grid, a statement's summary, an error or a cancellation.

import { useEffect, useRef, useState } from 'react';
import { openContextMenu, useStore } from '../ui';
import { copyFormats, exportResults } from './actions';
import { actionStatus, errorLines, type Outcome, type ResultData } from './outcome';
import { ResultGrid } from './ResultGrid';
import { onStream, panels, streams } from './state';
import type { Tab } from './tabs';

const gridKeys = new WeakMap<ResultData, number>();
let nextGridKey = 1;

// One grid per result: a new result starts with fresh widths, sort and selection.
function gridKey(data: ResultData): number {
  let key = gridKeys.get(data);
  if (key === undefined) gridKeys.set(data, (key = nextGridKey++));
  return key;
}

// Re-renders at most once per animation frame while the tab's stream delivers rows.
function useStreamVersion(tabId: string): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    let frame = 0;
    const stop = onStream(tabId, () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setVersion((v) => v + 1);
      });
    });
    return () => {
      stop();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [tabId]);
  return version;
}

function Message({ title, lines, kind }: { title: string; lines: string[]; kind?: string }) {
  return (
    <div className={`q-result-message${kind ? ` q-result-${kind}` : ''}`} data-testid="result-message">
      <div className="q-result-title">{title}</div>
      {lines.map((line, i) => (
        <div key={i} className="q-result-line">
          {line}
        </div>
      ))}
    </div>
  );
}

function OutcomeView({ outcome, data, version, selectAllSignal }: { outcome: Outcome | null; data: ResultData | null; version: number; selectAllSignal: number }) {
  if (data) return <ResultGrid key={gridKey(data)} data={data} version={version} selectAllSignal={selectAllSignal} />;
  if (!outcome) return <Message title="Execute a query to see results here." lines={[]} kind="idle" />;
  switch (outcome.kind) {
    case 'action':
      return <Message title={actionStatus(outcome.rowCount, outcome.executionTimeMs)} lines={['No data to display.']} />;
    case 'error':
      return <Message title="Execution failed" lines={errorLines(outcome.error)} kind="error" />;
    case 'cancelled':
      return <Message title="Query cancelled" lines={['The running query was cancelled.']} kind="cancelled" />;
    default:
      return null;
  }
}

export function ResultsArea({ tab }: { tab: Tab }) {
  const version = useStreamVersion(tab.id);
  const { plan } = useStore(panels);
  const [selectAllSignal, setSelectAllSignal] = useState(0);
  const saveButton = useRef<HTMLButtonElement>(null);
  const data = streams.get(tab.id) ?? (tab.result?.kind === 'result' ? tab.result.data : null);
  const hasRows = !!data && data.rows.length > 0;

  useEffect(() => setSelectAllSignal(0), [tab.id]);

  const openSaveMenu = () => {
    const r = saveButton.current?.getBoundingClientRect();
    if (!r) return;
    openContextMenu(
      r.left,
      r.bottom + 2,
      copyFormats.map((f) => ({ label: `${f.label}…`, action: () => exportResults(f) })),
    );
  };

  return (
    <div className="q-results">
      <div className="q-results-toolbar">
        <button type="button" className="q-button q-button-small" title="Select all loaded rows" disabled={!hasRows} onClick={() => setSelectAllSignal((n) => n + 1)}>
          Select All
        </button>
        <button type="button" ref={saveButton} className="q-button q-button-small" title="Save results to a file" disabled={!hasRows} onClick={openSaveMenu}>
          💾 Save As ▾
        </button>
      </div>
      <div className="q-results-body">
        <OutcomeView outcome={tab.result} data={data} version={version} selectAllSignal={selectAllSignal} />
      </div>
      {plan && <div className="q-plan-panel" data-testid="plan-panel" />}
    </div>
  );
}
