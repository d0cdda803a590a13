// The connection list: profiles grouped and coloured, with Connect, group rename and delete.
// The list carries no secret: Connect has the back end read the profile's secrets itself.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ConnectionService, DBService, type ConnectionProfile } from '../bridge';
import { keys, parseGroupCollapsed, readPref, route, shellStore, writePref } from '../app';
import { settleReopen } from '../workspace';
import { confirmDialog, emitPageEvent, messageBox } from '../ui';
import { accentColor, groupProfiles, type ProfileGroup } from './model';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:connection-accent': true;
  }
}

type Load = { status: 'loading' } | { status: 'failed' } | { status: 'ok'; profiles: ConnectionProfile[] };

function errText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

// Saves every member of a group with a new group name (all at once).
function regroup(profiles: ConnectionProfile[], group: string): Promise<unknown> {
  return Promise.all(profiles.map((p) => ConnectionService.SaveConnection({ ...p, group })));
}

function ConnectButton({ profile }: { profile: ConnectionProfile }) {
  const [state, setState] = useState<'idle' | 'busy' | 'ok' | 'failed'>('idle');
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  // Connecting to a profile that is open already opens it again: its tabs stay, but their
  // sessions go, so open transactions are asked about first.
  const connect = async (e: React.MouseEvent) => {
    e.stopPropagation();
    const open = shellStore.get().open.find((c) => c.profile_id === profile.id);
    if (open && !(await settleReopen(open.conn_id))) return;
    setState('busy');
    emitPageEvent('quorvel:connection-accent', { color: accentColor(profile.color) });
    try {
      await DBService.Connect(profile.id);
      setState('ok');
    } catch (err) {
      console.warn('quorvel: connect:', errText(err));
      setState('failed');
      timer.current = setTimeout(() => setState('idle'), 2000);
    }
  };
  const text = { idle: 'Connect', busy: 'Connecting…', ok: '✓ Connected', failed: 'Failed' }[state];
  return (
    <button type="button" className={`q-button q-button-primary q-card-connect${state === 'failed' ? ' q-failed' : ''}`} title={`Connect to ${profile.name}`} disabled={state === 'busy'} onClick={connect}>
      {text}
    </button>
  );
}

function Card({ profile }: { profile: ConnectionProfile }) {
  const color = accentColor(profile.color);
  const open = () => route('form', { id: profile.id });
  return (
    <li
      className="q-card"
      data-profile={profile.name}
      style={color ? { borderLeftColor: color } : undefined}
      data-accent={color || undefined}
      tabIndex={0}
      aria-label={`Edit ${profile.name}`}
      onClick={open}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          open();
        }
      }}
    >
      <div className="q-card-main">
        <div className="q-card-title">
          <span className="q-card-name">{profile.name}</span>
          {profile.read_only && (
            <span className="q-badge q-badge-ro" title="Read-only safe mode">
              READ-ONLY
            </span>
          )}
        </div>
        <div className="q-card-detail">
          {profile.host}:{profile.port}
        </div>
        <div className="q-card-detail q-muted">{profile.database}</div>
        {profile.secret_error && (
          <div className="q-hint q-warning" style={{ color: 'var(--q-warn)' }} data-testid="secret-error" title={profile.secret_error}>
            password must be entered again
          </div>
        )}
      </div>
      <ConnectButton profile={profile} />
    </li>
  );
}

function GroupHeader({ group, collapsed, onFlip, reload }: { group: ProfileGroup; collapsed: boolean; onFlip: () => void; reload: () => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(group.name);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  const save = async () => {
    const name = text.trim();
    setEditing(false);
    if (!name || name === group.name) return;
    try {
      await regroup(group.profiles, name);
    } catch (err) {
      messageBox(`Failed to rename group: ${errText(err)}`);
    }
    reload();
  };
  const askDelete = () =>
    confirmDialog({
      title: 'Delete Group',
      body: (
        <>
          Delete the group <b>{group.name}</b>? Its {group.profiles.length} connection(s) will move to Ungrouped — the connections themselves are kept.
        </>
      ),
      confirmText: 'Delete Group',
      busyText: 'Deleting…',
      onConfirm: async () => {
        try {
          await regroup(group.profiles, '');
        } catch (err) {
          messageBox(`Failed to delete group: ${errText(err)}`);
        }
        reload();
      },
    });

  const title = group.name || 'Ungrouped';
  if (editing) {
    return (
      <div className="q-group-head">
        <input
          ref={input}
          className="q-input q-group-input"
          aria-label="Group name"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void save();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              setEditing(false);
            }
          }}
        />
        <button type="button" className="q-icon-button" title="Save" aria-label="Save" onClick={() => void save()}>
          ✓
        </button>
        <button type="button" className="q-icon-button" title="Cancel" aria-label="Cancel" onClick={() => setEditing(false)}>
          ✕
        </button>
      </div>
    );
  }
  return (
    <div className="q-group-head">
      <button type="button" className="q-group-toggle" title="Collapse / expand" aria-expanded={!collapsed} onClick={onFlip}>
        <span aria-hidden="true">{collapsed ? '▸' : '▾'}</span>
        <span className="q-group-name">{title}</span>
        <span className="q-count">{group.profiles.length}</span>
      </button>
      {group.name && (
        <>
          <button
            type="button"
            className="q-icon-button"
            title="Rename group"
            aria-label={`Rename group ${group.name}`}
            onClick={() => {
              setText(group.name);
              setEditing(true);
            }}
          >
            ✎
          </button>
          <button type="button" className="q-icon-button" title="Delete group (keep connections)" aria-label={`Delete group ${group.name}`} onClick={askDelete}>
            🗑
          </button>
        </>
      )}
    </div>
  );
}

export function ConnectionList() {
  const [load, setLoad] = useState<Load>({ status: 'loading' });
  const [collapsed, setCollapsed] = useState(() => parseGroupCollapsed(readPref(keys.groupCollapsed)));
  const reload = useCallback(() => {
    ConnectionService.ListConnections().then(
      (list) => setLoad({ status: 'ok', profiles: list ?? [] }),
      (err) => {
        console.warn('quorvel: list connections:', errText(err));
        setLoad({ status: 'failed' });
      },
    );
  }, []);
  useEffect(reload, [reload]);

  const flip = (name: string) => {
    const next = collapsed.includes(name) ? collapsed.filter((n) => n !== name) : [...collapsed, name];
    setCollapsed(next);
    writePref(keys.groupCollapsed, JSON.stringify(next));
  };

  return (
    <section className="q-view q-list-view" aria-labelledby="q-list-title">
      <div className="q-view-head">
        <h1 id="q-list-title" className="q-view-title">
          Connections
        </h1>
        <button type="button" className="q-button q-button-primary" onClick={() => route('form')}>
          + New Connection
        </button>
      </div>
      {load.status === 'loading' && <p className="q-muted">Loading…</p>}
      {load.status === 'failed' && (
        <p className="q-error">
          Failed to load connections. Check the console for details.
        </p>
      )}
      {load.status === 'ok' && load.profiles.length === 0 && (
        <div className="q-empty">
          <p>No saved connections yet.</p>
          <p className="q-muted">Click + New Connection to add one.</p>
        </div>
      )}
      {load.status === 'ok' &&
        groupProfiles(load.profiles).map((g) => {
          const isCollapsed = collapsed.includes(g.name);
          return (
            <section className="q-group" key={`g:${g.name}`} data-group={g.name || 'Ungrouped'}>
              <GroupHeader group={g} collapsed={isCollapsed} onFlip={() => flip(g.name)} reload={reload} />
              {!isCollapsed && (
                <ul className="q-cards">
                  {g.profiles.map((p) => (
                    <Card key={p.id} profile={p} />
                  ))}
                </ul>
              )}
            </section>
          );
        })}
    </section>
  );
}
