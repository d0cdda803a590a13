// The toolbar: the brand (a link back to the list while connected), the status line and the
// Connect / Disconnect / Settings buttons.

import { shortVersion } from '../connections';
import { useStore } from '../ui';
import { disconnectActive, safeModeOverride } from './session';
import { route, shellStore, type StatusLine } from '../app';

// The status line's text for a state record.
export function statusText(s: StatusLine): string {
  switch (s.state) {
    case 'connected':
      return [s.name || 'Connected', shortVersion(s.version), s.database].filter(Boolean).join(' · ');
    case 'connecting':
      return 'Connecting…';
    case 'error':
      return s.error ? 'Error' : 'Connection Error';
    default:
      return 'Disconnected';
  }
}

export function Toolbar({ settingsButton }: { settingsButton: React.RefObject<HTMLButtonElement> }) {
  const { connected, status, accent } = useStore(shellStore);
  const text = statusText(status);
  const tip = (status.error || status.warning || text).replace(/[<>"'&]/g, '');
  const tint = connected && accent ? { borderColor: accent, boxShadow: `inset 3px 0 0 ${accent}` } : undefined;
  return (
    <header className="q-toolbar">
      {connected ? (
        <span
          className="q-brand q-brand-link"
          role="button"
          tabIndex={0}
          title="View all connections"
          onClick={() => route('list')}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              route('list');
            }
          }}
        >
          Quorvel
        </span>
      ) : (
        <span className="q-brand">Quorvel</span>
      )}
      <div className={`q-status q-status-${status.state}`} data-testid="status-line" title={tip} style={tint}>
        <span className={`q-dot q-dot-${status.state}`} aria-hidden="true" />
        <span className="q-status-text">{text}</span>
        {status.warning && (
          <span className="q-badge q-badge-warn" title={status.warning}>
            ENCODING
          </span>
        )}
        {status.readOnly && (
          <button type="button" className="q-badge q-badge-ro" title="Read-only safe mode — click to override" onClick={safeModeOverride}>
            READ-ONLY
          </button>
        )}
      </div>
      <div className="q-spacer" />
      {connected ? (
        <button type="button" className="q-button" onClick={() => void disconnectActive()}>
          Disconnect
        </button>
      ) : (
        <button type="button" className="q-button q-button-primary" onClick={() => route('list')}>
          Connect
        </button>
      )}
      <button type="button" className="q-button" ref={settingsButton} aria-haspopup="dialog" onClick={() => shellStore.set((s) => ({ settingsOpen: !s.settingsOpen }))}>
        ⚙ Settings
      </button>
    </header>
  );
}
