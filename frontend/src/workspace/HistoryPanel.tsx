// The query history panel: recorded runs, newest first, filtered by text and connection; a
// run opens in a new tab.

import { useEffect, useMemo, useState } from 'react';
import { ConnectionService, HistoryService, type HistoryEntry } from '../bridge';
import { confirmDialog, Modal, toast } from '../ui';
import { openInNewTab } from './actions';
import { connectionOptions, filterHistory, historyOutcome, sqlPreview } from './history_model';
import { panels } from './state';

interface Profile {
  name: string;
  color: string;
}

export function HistoryPanel() {
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  const [profiles, setProfiles] = useState<Record<string, Profile>>({});
  const [text, setText] = useState('');
  const [connId, setConnId] = useState('');
  const close = () => panels.set({ history: false });

  useEffect(() => {
    HistoryService.List().then(
      (list) => setEntries(list ?? []),
      (err: unknown) => {
        console.warn('quorvel: load query history:', err instanceof Error ? err.message : err);
        toast('Failed to load query history');
        setEntries([]);
      },
    );
    ConnectionService.ListConnections().then(
      (list) => setProfiles(Object.fromEntries((list ?? []).map((p) => [p.id, { name: p.name, color: p.color ?? '' }]))),
      (err: unknown) => console.warn('quorvel: list connections:', err instanceof Error ? err.message : err),
    );
  }, []);

  // Entries name the connection id, which is the profile id of the connection.
  const names = useMemo(() => Object.fromEntries(Object.entries(profiles).map(([id, p]) => [id, p.name])), [profiles]);
  const shown = filterHistory(entries ?? [], { text, connId });

  const open = (e: HistoryEntry) => {
    close();
    openInNewTab(e.sql);
  };
  const copy = async (e: HistoryEntry) => {
    try {
      await navigator.clipboard.writeText(e.sql);
      toast('SQL copied to clipboard');
    } catch {
      toast('Copy failed');
    }
  };
  const clear = () =>
    confirmDialog({
      title: 'Clear query history?',
      body: 'This permanently deletes all recorded query history. This cannot be undone.',
      confirmText: 'Clear history',
      onConfirm: async () => {
        try {
          await HistoryService.Clear();
          setEntries([]);
          toast('Query history cleared');
        } catch {
          toast('Failed to clear history');
        }
      },
    });

  return (
    <Modal label="Query History" onCancel={close} className="q-panel">
      <div className="q-panel-head">
        <h2 className="q-dialog-title">Query History</h2>
        <button type="button" className="q-icon-button" title="Close (Esc)" aria-label="Close" onClick={close}>
          ×
        </button>
      </div>
      <div className="q-panel-filters">
        <input className="q-input" placeholder="Filter SQL…" aria-label="Filter SQL" value={text} onChange={(e) => setText(e.target.value)} data-autofocus />
        <select className="q-input q-select" aria-label="Connection" value={connId} onChange={(e) => setConnId(e.target.value)}>
          <option value="">All connections</option>
          {connectionOptions(entries ?? [], names).map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))}
        </select>
        <button type="button" className="q-button q-button-danger" onClick={clear}>
          Clear history
        </button>
      </div>
      <div className="q-panel-list" role="list">
        {entries && entries.length === 0 && <p className="q-muted q-panel-empty">No queries recorded yet.</p>}
        {shown.map((e) => {
          const profile = profiles[e.conn_id ?? ''];
          return (
            <div key={e.id} role="listitem" className={`q-history-row${e.success ? '' : ' q-failed'}`} onClick={() => open(e)} data-history-id={e.id}>
              <span className="q-history-mark" aria-label={e.success ? 'succeeded' : 'failed'}>
                {e.success ? '✓' : '✕'}
              </span>
              <div className="q-history-main">
                <code className="q-history-sql">{sqlPreview(e.sql)}</code>
                <div className="q-history-meta">
                  <span className="q-tab-dot" style={profile?.color ? { background: profile.color } : undefined} aria-hidden="true" />
                  <span>{profile?.name || 'Unknown'}</span>
                  <span>{new Date(e.started_at_ms).toLocaleString()}</span>
                  <span>{historyOutcome(e)}</span>
                </div>
              </div>
              <button
                type="button"
                className="q-button q-button-small"
                title="Open in a new tab"
                onClick={(ev) => {
                  ev.stopPropagation();
                  open(e);
                }}
              >
                ↪ Open
              </button>
              <button
                type="button"
                className="q-button q-button-small"
                title="Copy SQL"
                onClick={(ev) => {
                  ev.stopPropagation();
                  void copy(e);
                }}
              >
                ⧉ Copy
              </button>
            </div>
          );
        })}
      </div>
    </Modal>
  );
}
