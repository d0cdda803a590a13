// The strip of tabs with the "+" button: click activates, the close mark or a middle click
// closes, a double click renames in place, dragging a tab onto another moves it there. A query
// tab whose session holds a transaction shows a "TX" mark.

import { useState } from 'react';
import { mac, shortcutLabel } from '../app';
import { useStore } from '../ui';
import { transactionText } from './outcome_text';
import { activeConn, tabs } from './state';
import { closeTab } from './closing';
import type { Tab } from './tabs';

const kindMarks: Record<string, string> = { table: '▦', ddl: '◇', er: '⬡' };

function tooltip(tab: Tab): string {
  if (tab.kind === 'query') return tab.connName || 'No connection';
  if (tab.kind === 'er') return `ER diagram — schema ${tab.schema}`;
  return `${tab.schema}.${tab.name} — ${tab.kind === 'ddl' ? 'DDL' : 'table data'}`;
}

function TitleEditor({ tab, done }: { tab: Tab; done: () => void }) {
  const [text, setText] = useState(tab.title);
  return (
    <input
      className="q-tab-rename"
      aria-label="Tab title"
      autoFocus
      value={text}
      onChange={(e) => setText(e.target.value)}
      onFocus={(e) => e.target.select()}
      onBlur={() => {
        tabs.rename(tab.id, text);
        done();
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') {
          tabs.rename(tab.id, text);
          done();
        } else if (e.key === 'Escape') done();
      }}
    />
  );
}

export function TabStrip() {
  const { tabs: list, activeId } = useStore(tabs);
  const [renaming, setRenaming] = useState('');
  const [dragging, setDragging] = useState('');
  return (
    <div className="q-tabstrip" role="tablist" aria-label="Query tabs">
      {list.map((tab) => (
        <div
          key={tab.id}
          role="tab"
          data-tab-id={tab.id}
          aria-selected={tab.id === activeId}
          className={`q-tab${tab.id === activeId ? ' q-active' : ''}`}
          title={tooltip(tab)}
          draggable={renaming !== tab.id}
          onDragStart={(e) => {
            setDragging(tab.id);
            e.dataTransfer.effectAllowed = 'move';
          }}
          onDragOver={(e) => dragging && e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            if (dragging) tabs.move(dragging, tab.id);
            setDragging('');
          }}
          onDragEnd={() => setDragging('')}
          onClick={() => tabs.activate(tab.id)}
          onMouseDown={(e) => e.button === 1 && e.preventDefault()}
          onAuxClick={(e) => e.button === 1 && void closeTab(tab.id)}
        >
          {tab.kind === 'query' ? (
            tab.connColor ? <span className="q-tab-dot" style={{ background: tab.connColor }} aria-hidden="true" /> : null
          ) : (
            <span className="q-tab-kind" aria-hidden="true">
              {kindMarks[tab.kind]}
            </span>
          )}
          {tab.running && (
            <span className="q-spin" aria-label="running">
              ⟳
            </span>
          )}
          {renaming === tab.id ? (
            <TitleEditor tab={tab} done={() => setRenaming('')} />
          ) : (
            <span className="q-tab-title" onDoubleClick={() => setRenaming(tab.id)}>
              {tab.title}
            </span>
          )}
          {tab.txState !== 'idle' && (
            <span className={`q-tab-tx q-tx-${tab.txState}`} title={transactionText(tab.txState)} aria-label={transactionText(tab.txState)}>
              TX
            </span>
          )}
          <button
            type="button"
            className="q-tab-close"
            title={`Close (${shortcutLabel(['mod', 'w'], mac)})`}
            aria-label={`Close ${tab.title}`}
            onClick={(e) => {
              e.stopPropagation();
              void closeTab(tab.id);
            }}
          >
            ×
          </button>
        </div>
      ))}
      <button type="button" className="q-tab-new" title={`New query tab (${shortcutLabel(['mod', 'n'], mac)})`} aria-label="New query tab" onClick={() => tabs.newQueryTab(activeConn())}>
        +
      </button>
    </div>
  );
}
