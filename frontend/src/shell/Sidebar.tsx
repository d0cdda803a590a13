// The sidebar: the servers panel (open connections), the schema browser (while connected), the
// navigation rail, the collapse button and the width handle.

import { useRef } from 'react';
import { accentColor } from '../connections';
import { SchemaTree } from '../schema';
import { useStore } from '../ui';
import { keys, route, shellStore, writePref } from '../app';
import { closeConnection, switchTo } from './session';

function ServersPanel() {
  const { open, activeId, colors, serversCollapsed } = useStore(shellStore);
  if (open.length === 0) return null;
  const flip = () => {
    writePref(keys.serversCollapsed, serversCollapsed ? '0' : '1');
    shellStore.set({ serversCollapsed: !serversCollapsed });
  };
  return (
    <section className="q-servers" aria-label="Open connections">
      <button type="button" className="q-servers-head" aria-expanded={!serversCollapsed} onClick={flip}>
        <span aria-hidden="true">{serversCollapsed ? '▶' : '▼'}</span>
        <span>SERVERS</span>
        <span className="q-count">{open.length}</span>
      </button>
      {!serversCollapsed && (
        <ul className="q-servers-list">
          {open.map((c) => {
            const active = c.conn_id === activeId;
            const pick = () => !active && c.state === 'connected' && void switchTo(c.conn_id);
            const color = accentColor(colors[c.profile_id]);
            return (
              <li
                key={c.conn_id}
                className={`q-server${active ? ' q-active' : ''}`}
                data-conn-id={c.conn_id}
                data-state={c.state}
                role="button"
                tabIndex={0}
                aria-current={active ? 'true' : undefined}
                title={c.state === 'error' ? (c.last_error ?? '') : c.warning || undefined}
                onClick={pick}
                onKeyDown={(e) => {
                  if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
                    e.preventDefault();
                    pick();
                  }
                }}
              >
                <span className="q-server-accent" style={color ? { background: color } : undefined} />
                <span className={`q-dot q-dot-${c.state}`} aria-hidden="true" />
                <span className="q-server-text">
                  <span className="q-server-name">{c.profile_name || c.conn_id}</span>
                  <span className="q-server-detail">{c.database ? `${c.host} · ${c.database}` : c.host}</span>
                </span>
                {c.state === 'connecting' && <span className="q-badge">connecting…</span>}
                {c.state === 'error' && <span className="q-badge q-badge-error">error</span>}
                <button
                  type="button"
                  className="q-icon-button q-server-close"
                  title="Close connection"
                  aria-label={`Close connection ${c.profile_name || c.conn_id}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    void closeConnection(c.conn_id);
                  }}
                >
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function Sidebar() {
  const { view, connected, sidebarCollapsed, sidebarWidth } = useStore(shellStore);
  const frame = useRef(0);

  const startDrag = (e: React.PointerEvent) => {
    e.preventDefault();
    let width = shellStore.get().sidebarWidth ?? 240;
    const move = (ev: PointerEvent) => {
      width = Math.round(Math.min(600, Math.max(200, ev.clientX)));
      if (frame.current) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = 0;
        shellStore.set({ sidebarWidth: width });
      });
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      shellStore.set({ sidebarWidth: width });
      writePref(keys.sidebarWidth, String(width));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <aside
      className={`q-sidebar${sidebarCollapsed ? ' q-collapsed' : ''}`}
      style={!sidebarCollapsed && sidebarWidth ? { width: sidebarWidth } : undefined}
      aria-label="Explorer"
    >
      <div className="q-sidebar-head">
        {!sidebarCollapsed && <span>Explorer</span>}
        <button
          type="button"
          className="q-icon-button"
          title="Toggle sidebar"
          aria-label="Toggle sidebar"
          aria-expanded={!sidebarCollapsed}
          id="q-sidebar-toggle"
          onClick={() => shellStore.set({ sidebarCollapsed: !sidebarCollapsed })}
        >
          {sidebarCollapsed ? '▶' : '◀'}
        </button>
      </div>
      {!sidebarCollapsed && (
        <>
          <div className="q-sidebar-body">
            <ServersPanel />
            {connected && <SchemaTree />}
          </div>
          <nav className="q-rail" aria-label="Navigation">
            {connected && (
              <button type="button" className={`q-rail-row${view === 'query' ? ' q-current' : ''}`} aria-current={view === 'query' ? 'page' : undefined} onClick={() => route('query')}>
                <span aria-hidden="true">⌗</span> Query
              </button>
            )}
            <button type="button" className={`q-rail-row${view !== 'query' ? ' q-current' : ''}`} aria-current={view !== 'query' ? 'page' : undefined} onClick={() => route('list')}>
              <span aria-hidden="true">⊟</span> Connections
            </button>
          </nav>
          <div className="q-resizer" role="separator" aria-orientation="vertical" aria-label="Resize sidebar" onPointerDown={startDrag} />
        </>
      )}
    </aside>
  );
}
