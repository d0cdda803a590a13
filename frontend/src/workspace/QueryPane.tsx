// The query pane of a query tab: toolbar, SQL editor, the drag handle and the results area.

import { lazy, Suspense, useRef, useState, useSyncExternalStore } from 'react';
import { commands, mac, shortcutLabel } from '../app';
import { formatActive } from './actions';
import { ResultsArea } from './ResultsArea';
import { cancelActive, runActive } from './runner';
import { currentEditor, isReadOnly, panels } from './state';
import type { Tab } from './tabs';

// The editor (and its libraries) loads after the page's first paint.
const QueryEditor = lazy(() => import('./QueryEditor').then((m) => ({ default: m.QueryEditor })));

const minPaneHeight = 100;
// The editor's share of the pane's height, in percent; kept while the page lives.
let splitPercent = 45;

const label = (...parts: string[]) => shortcutLabel(parts, mac);

// Runs a command that a later feature registers; its button is disabled until then.
function useCommand(id: string): (() => void) | undefined {
  useSyncExternalStore(commands.subscribe, commands.version);
  return commands.get(id) ? () => commands.run(id) : undefined;
}

export function QueryPane({ tab }: { tab: Tab }) {
  const group = useRef<HTMLDivElement>(null);
  const [split, setSplit] = useState(splitPercent);
  const readOnly = isReadOnly(tab.connId);
  const generate = useCommand('ai.generate');
  const explain = useCommand('query.explain');
  const explainAnalyze = useCommand('query.explainAnalyze');

  const startDrag = (e: React.PointerEvent) => {
    e.preventDefault();
    const box = group.current?.getBoundingClientRect();
    if (!box) return;
    const move = (ev: PointerEvent) => {
      const y = Math.min(box.height - minPaneHeight, Math.max(minPaneHeight, ev.clientY - box.top));
      splitPercent = (y / box.height) * 100;
      setSplit(splitPercent);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div className="q-query-pane" ref={group}>
      <div className="q-query-toolbar" role="toolbar" aria-label="Query">
        <button type="button" className="q-button q-button-primary" title={`Execute Query (${label('mod', 'Enter')})`} disabled={tab.running} onClick={() => void runActive()}>
          {tab.running ? '⟳ Running…' : '▶ Execute'}
        </button>
        {tab.running && (
          <button type="button" className="q-button q-button-danger" title={`Cancel running query (${label('mod', '.')})`} onClick={cancelActive}>
            ■ Cancel
          </button>
        )}
        <button type="button" className="q-button" title="Clear Editor" onClick={() => currentEditor()?.clear()}>
          ✕ Clear
        </button>
        <button type="button" className="q-button" title={`Query History (${label('shift', 'mod', 'h')})`} onClick={() => panels.set({ history: true })}>
          🕘 History
        </button>
        <button type="button" className="q-button" title={`Saved Queries (${label('shift', 'mod', 's')})`} onClick={() => panels.set({ saved: true, savedForm: null })}>
          ★ Saved
        </button>
        <button type="button" className="q-button" title={`Format SQL (${label('shift', 'mod', 'f')})`} onClick={formatActive}>
          ✨ Format
        </button>
        <button type="button" className="q-button" title="Generate SQL from a description (AI)" disabled={!generate} onClick={generate}>
          🪄 Generate
        </button>
        <button type="button" className="q-button" title="Show the query plan (EXPLAIN — does not run the query)" disabled={!explain} onClick={explain}>
          🔍 Explain
        </button>
        <button
          type="button"
          className={`q-button${readOnly ? ' q-dimmed' : ''}`}
          title="Run the query and show the actual plan (EXPLAIN ANALYZE). Disabled on read-only / safe-mode connections."
          disabled={!explainAnalyze || readOnly}
          onClick={explainAnalyze}
        >
          ⚡ Explain Analyze
        </button>
        <span className="q-spacer" />
        <span className="q-conn-chip" title="This tab's target connection" style={tab.connColor ? { background: tab.connColor, color: '#fff' } : undefined}>
          {tab.connName || (tab.connId ? tab.connId : 'No connection')}
        </span>
        {readOnly && (
          <span className="q-badge q-badge-ro" title="This connection is read-only (safe mode)">
            READ-ONLY
          </span>
        )}
        <span className="q-muted q-query-state">{tab.running ? 'Running…' : 'Ready'}</span>
      </div>
      <div className="q-editor-pane" style={{ height: `${split}%` }}>
        <Suspense fallback={null}>
          <QueryEditor tab={tab} />
        </Suspense>
      </div>
      <div className="q-split-handle" role="separator" aria-orientation="horizontal" aria-label="Resize editor" onPointerDown={startDrag} />
      <ResultsArea tab={tab} />
    </div>
  );
}
