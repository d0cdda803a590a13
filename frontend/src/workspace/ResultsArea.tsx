// The results area of a query tab: its toolbar with the run's statements and the session's
// transaction, one tab per result of a script, and whatever the tab's last run left — the
// running stream, a grid, a statement's summary, an error or a cancellation — with the
// server's notices under it. While a new run has not yet sent rows, the last result stays on
// screen dimmed and the toolbar counts the run's time up.

import { useEffect, useRef, useState } from 'react';
import { offered, type Notice } from '../bridge';
import { openContextMenu, useStore } from '../ui';
import { copyFormats, exportRefusal, exportResults } from './actions';
import type { Outcome, ResultData } from './outcome';
import { actionStatus, errorLines, noticeLines, statementsText, transactionText } from './outcome_text';
import { ResultGrid } from './ResultGrid';
import { showResult } from './runner';
import { onStream, panels, streams } from './state';
import type { Tab } from './tabs';

// When each running tab's run began, as this page saw it (kept across tab switches), with the
// outcome the tab held then: a run ends with a new outcome, so an entry whose outcome is no
// longer the tab's belongs to an earlier run.
const runStarts = new Map<string, { since: number; before: Outcome | null }>();

function noteRun(tab: Tab): void {
  const seen = runStarts.get(tab.id);
  if (!tab.running) runStarts.delete(tab.id);
  else if (!seen || seen.before !== tab.result) runStarts.set(tab.id, { since: Date.now(), before: tab.result });
}

// The time since `tabId`'s run began as "Running… 2.4 s", updated ten times a second.
function RunClock({ tabId }: { tabId: string }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 100);
    return () => clearInterval(timer);
  }, []);
  const started = runStarts.get(tabId)?.since ?? now;
  return (
    <span className="q-run-elapsed" data-testid="run-elapsed">
      Running… {(Math.max(0, now - started) / 1000).toFixed(1)} s
    </span>
  );
}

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
      return <Message title={actionStatus(outcome.rowCount, outcome.run.executionTimeMs)} lines={['No data to display.']} />;
    case 'error':
      return <Message title="Execution failed" lines={errorLines(outcome.error)} kind="error" />;
    case 'cancelled':
      return <Message title="Query cancelled" lines={['The running query was cancelled.']} kind="cancelled" />;
    default:
      return null;
  }
}

// One tab per result of a script ("Result 1", "Result 2", …).
function ResultTabs({ tabId, count, selected }: { tabId: string; count: number; selected: number }) {
  return (
    <div className="q-result-tabs" role="tablist" aria-label="Results">
      {Array.from({ length: count }, (_, i) => (
        <button type="button" key={i} role="tab" aria-selected={i === selected} className={`q-result-tab${i === selected ? ' q-active' : ''}`} onClick={() => showResult(tabId, i)}>
          Result {i + 1}
        </button>
      ))}
    </div>
  );
}

function Notices({ notices }: { notices: Notice[] }) {
  return (
    <div className="q-notices" data-testid="notices" aria-label="Server notices">
      {notices.map((n, i) => (
        <div key={i} className={`q-notice q-notice-${n.severity.toLowerCase()}`}>
          {noticeLines(n).map((line, j) => (
            <div key={j}>{line}</div>
          ))}
        </div>
      ))}
    </div>
  );
}

// The notices of a finished run, whatever it ended with.
function noticesOf(outcome: Outcome | null): Notice[] {
  if (!outcome) return [];
  return outcome.kind === 'result' || outcome.kind === 'action' ? outcome.run.notices : outcome.notices;
}

export function ResultsArea({ tab }: { tab: Tab }) {
  const version = useStreamVersion(tab.id);
  const { plan } = useStore(panels);
  const [selectAllSignal, setSelectAllSignal] = useState(0);
  const saveButton = useRef<HTMLButtonElement>(null);
  const stream = streams.get(tab.id);
  const shown = stream ?? (tab.result?.kind === 'result' ? tab.result : null);
  const data = shown?.results[shown.selected] ?? null;
  const hasRows = !!data && data.rows.length > 0;
  // What the last run did and left open; nothing of it while a new run goes on.
  const finished = tab.running || stream ? null : tab.result;
  const statements = finished?.kind === 'result' || finished?.kind === 'action' ? statementsText(finished.run) : '';
  const transaction = transactionText(tab.txState);
  const notices = noticesOf(finished);
  noteRun(tab);
  // the last run's outcome, shown until the new run sends its first result
  const stale = tab.running && !stream;
  const exportBlocked = tab.running ? 'A query is running' : exportRefusal(tab);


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
        {offered('ExportService') && (
          <button type="button" ref={saveButton} className="q-button q-button-small" title={exportBlocked ?? 'Save results to a file'} disabled={!hasRows || exportBlocked !== null} onClick={openSaveMenu}>
            💾 Save As ▾
          </button>
        )}
        <span className="q-spacer" />
        <span className="q-run-status" data-testid="run-status">
          {tab.running && <RunClock tabId={tab.id} />}
          {statements && <span className="q-run-statements">{statements}</span>}
          {transaction && <span className={`q-tx q-tx-${tab.txState}`}>{transaction}</span>}
        </span>
      </div>
      {shown && shown.results.length > 1 && <ResultTabs tabId={tab.id} count={shown.results.length} selected={shown.selected} />}
      <div className={`q-results-body${stale ? ' q-stale' : ''}`} aria-busy={tab.running || undefined} data-testid="results-body">
        <OutcomeView outcome={tab.result} data={data} version={version} selectAllSignal={selectAllSignal} />
      </div>
      {notices.length > 0 && <Notices notices={notices} />}
      {plan && <div className="q-plan-panel" data-testid="plan-panel" />}
    </div>
  );
}
