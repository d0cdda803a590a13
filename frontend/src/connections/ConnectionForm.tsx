// The connection form: create, edit, test and delete one profile. An edited profile's form is
// read-only until the profile has loaded, so that nothing typed is overwritten and no Save
// sends the empty defaults as a new profile.

import { useEffect, useState, type ReactNode } from 'react';
import { ConnectionService, DBService, type ConnectionProfile } from '../bridge';
import { pickPath, route } from '../app';
import { confirmDialog, messageBox } from '../ui';
import { buildProfile, coupleGroupsAndColors, emptyForm, formFromProfile, shortVersion, sslModes, sslModeWarning, swatches, validateField, validateForm, type ProfileForm, type ValidatedField } from './model';

function errText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

// What safe mode does and does not do, under its check box.
// Warnings in the form take the theme's warning colour.
const warnStyle = { color: 'var(--q-warn)', marginBottom: '0.5rem' };

const safeModeHint =
  'Safe mode guards against accidents: statements that write, change the schema or turn off read-only are refused before they are sent, and the server session is read-only. It is not access control — use a read-only role for that.';

type Errors = Partial<Record<ValidatedField, string>>;
type TextKey = { [K in keyof ProfileForm]: ProfileForm[K] extends string ? K : never }[keyof ProfileForm];
type SecretKey = 'password' | 'ssh_password' | 'ssh_passphrase' | 'sslpassword';
type ForgetKey = 'forget_password' | 'forget_ssh_secret' | 'forget_sslpassword';

export function ConnectionForm({ id }: { id?: string }) {
  const editing = !!id;
  const [form, setForm] = useState<ProfileForm>(emptyForm);
  const [profiles, setProfiles] = useState<ConnectionProfile[]>([]);
  const [missing, setMissing] = useState(false);
  const [secretError, setSecretError] = useState('');
  const [loading, setLoading] = useState(editing);
  const [errors, setErrors] = useState<Errors>({});
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  useEffect(() => {
    let live = true;
    if (id) {
      ConnectionService.GetConnection(id).then(
        (p) => {
          if (!live) return;
          setForm(formFromProfile(p));
          setSecretError(p.secret_error ?? '');
          setLoading(false);
        },
        (err) => {
          console.warn('quorvel: load connection:', errText(err));
          if (live) setMissing(true);
        },
      );
    }
    ConnectionService.ListConnections().then(
      (list) => live && setProfiles(list ?? []),
      (err) => console.warn('quorvel: list connections:', errText(err)),
    );
    return () => {
      live = false;
    };
  }, [id]);

  if (missing) return <p className="q-view q-error">Connection not found.</p>;

  const { groupColor, colorGroup } = coupleGroupsAndColors(profiles);
  const groups = [...new Set(profiles.map((p) => (p.group ?? '').trim()).filter(Boolean))];
  const set = (patch: Partial<ProfileForm>) => setForm((f) => ({ ...f, ...patch }));
  const check = (field: ValidatedField) => setErrors((e) => ({ ...e, [field]: validateField(field, form[field]) }));
  const validateAll = () => {
    const all = validateForm(form);
    setErrors(all);
    return Object.keys(all).length === 0;
  };

  const text = (key: TextKey, label: string, opts: { placeholder?: string; type?: string; browse?: boolean; list?: string; disabled?: boolean; onValue?: (v: string) => void } = {}) => {
    const validated = (['name', 'host', 'port', 'database', 'username'] as string[]).includes(key) ? (key as ValidatedField) : null;
    const error = validated ? errors[validated] : '';
    const inputId = `q-f-${key}`;
    return (
      <div className={`q-field${error ? ' q-invalid' : ''}`}>
        <label className="q-field-label" htmlFor={inputId}>
          {label}
        </label>
        <div className="q-field-row">
          <input
            id={inputId}
            name={key}
            className="q-input"
            type={opts.type ?? 'text'}
            placeholder={opts.placeholder}
            list={opts.list}
            autoComplete={opts.type === 'password' ? 'new-password' : 'off'}
            spellCheck={false}
            aria-invalid={!!error}
            disabled={opts.disabled}
            aria-describedby={error ? `${inputId}-err` : undefined}
            value={form[key]}
            onChange={(e) => (opts.onValue ? opts.onValue(e.target.value) : set({ [key]: e.target.value } as Partial<ProfileForm>))}
            onBlur={validated ? () => check(validated) : undefined}
          />
          {opts.browse && (
            <button
              type="button"
              className="q-button"
              onClick={() =>
                pickPath('Select file', form[key]).then(
                  (path) => path && set({ [key]: path } as Partial<ProfileForm>),
                  (err) => console.warn('quorvel: file dialog:', errText(err)),
                )
              }
            >
              Browse…
            </button>
          )}
        </div>
        {validated && (
          // Always present, so that a message appearing on blur does not move the buttons.
          <span className="q-field-error" id={`${inputId}-err`}>
            {error}
          </span>
        )}
      </div>
    );
  };
  const select = (key: 'ssl_mode' | 'ssh_auth_method' | 'ssh_known_hosts_policy', label: string, options: [string, string][]) => (
    <div className="q-field">
      <label className="q-field-label" htmlFor={`q-f-${key}`}>
        {label}
      </label>
      <select id={`q-f-${key}`} name={key} className="q-input" value={form[key]} onChange={(e) => set({ [key]: e.target.value } as Partial<ProfileForm>)}>
        {options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
  const row = (...children: ReactNode[]) => <div className="q-form-row">{children}</div>;
  // A secret's field; while a secret is stored, a check box under it forgets it on Save (an
  // empty field alone keeps it).
  const secret = (key: SecretKey, label: string, forget: ForgetKey, saved: boolean, placeholder?: string) => (
    <div className="q-secret">
      {text(key, label, { type: 'password', disabled: form[forget], placeholder: form[forget] ? '(will be forgotten)' : saved ? '(saved — leave empty to keep)' : placeholder })}
      {saved && (
        <label className="q-check">
          <input type="checkbox" name={forget} checked={form[forget]} onChange={(e) => set({ [forget]: e.target.checked, ...(e.target.checked && { [key]: '' }) } as Partial<ProfileForm>)} />
          <span>Forget saved {label.toLowerCase().includes('passphrase') ? 'passphrase' : 'password'}</span>
        </label>
      )}
    </div>
  );
  const sslWarning = sslModeWarning(form.host, form.ssl_mode);

  const save = async (e: React.FormEvent) => {
    e.preventDefault();
    if (loading || !validateAll()) return;
    setSaving(true);
    try {
      await ConnectionService.SaveConnection(buildProfile(form));
      route('list');
    } catch (err) {
      setSaving(false);
      messageBox(`Failed to save connection: ${errText(err)}`);
    }
  };
  const test = async () => {
    if (loading || !validateAll()) return;
    setTesting(true);
    setResult(null);
    try {
      const r = await DBService.TestConnection({ ...buildProfile(form), id: '' });
      setResult(r.success ? { ok: true, text: `✓ Connected — ${shortVersion(r.version) || 'unknown version'}` } : { ok: false, text: `✗ ${r.error ?? ''}` });
    } catch (err) {
      setResult({ ok: false, text: `✗ ${errText(err) || 'Connection test failed'}` });
    } finally {
      setTesting(false);
    }
  };
  const remove = () =>
    confirmDialog({
      title: 'Delete Connection',
      body: `Are you sure you want to delete ${form.name}? This action cannot be undone.`,
      confirmText: 'Delete',
      onConfirm: async () => {
        setDeleting(true);
        try {
          await ConnectionService.DeleteConnection(form.id);
          route('list');
        } catch (err) {
          setDeleting(false);
          messageBox(`Failed to delete connection: ${errText(err)}`);
        }
      },
    });

  return (
    <section className="q-view q-form-view" aria-labelledby="q-form-title">
      <h1 id="q-form-title" className="q-view-title">
        {editing ? 'Edit Connection' : 'New Connection'}
      </h1>
      {loading && (
        <p className="q-hint" role="status">
          Loading…
        </p>
      )}
      <form className="q-form" onSubmit={save} noValidate aria-busy={loading}>
        <fieldset className="q-form-fields" disabled={loading}>
          {text('name', 'Connection Name *', { placeholder: 'e.g. Production DB' })}
          {row(text('host', 'Host *', { placeholder: 'localhost' }), text('port', 'Port *', { placeholder: '5432' }))}
          {text('database', 'Database *', { placeholder: 'postgres' })}
          {select(
            'ssl_mode',
            'SSL Mode',
            sslModes.map((m) => [m, m]),
          )}
          {sslWarning && (
            <p className="q-hint q-warning" style={warnStyle} role="alert" data-testid="ssl-warning">
              {sslWarning}
            </p>
          )}
          {form.ssl_mode !== 'disable' && (
            <fieldset className="q-block" aria-label="TLS">
              {text('sslrootcert', 'CA Certificate (sslrootcert)', { placeholder: 'path to CA cert (optional)', browse: true })}
              {text('sslcert', 'Client Certificate (sslcert)', { placeholder: 'path to client cert', browse: true })}
              {text('sslkey', 'Client Key (sslkey)', { placeholder: 'path to client key', browse: true })}
              {secret('sslpassword', 'Client Key Passphrase', 'forget_sslpassword', form.saved.sslpassword, '(if the client key is encrypted)')}
            </fieldset>
          )}
          {secretError && (
            <p className="q-hint q-warning" style={warnStyle} role="alert" data-testid="secret-error" title={secretError}>
              The saved password could not be read and must be entered again.
            </p>
          )}
          {row(text('username', 'Username *', { placeholder: 'postgres' }), secret('password', 'Password', 'forget_password', form.saved.password))}
          {text('group', 'Group', {
            placeholder: 'e.g. Production (optional)',
            list: 'q-group-names',
            onValue: (v) => {
              const color = groupColor.get(v.trim());
              set(color ? { group: v, color } : { group: v });
            },
          })}
          <datalist id="q-group-names">
            {groups.map((g) => (
              <option key={g} value={g} />
            ))}
          </datalist>
          <div className="q-field">
            <span className="q-field-label" id="q-color-label">
              Color
            </span>
            <div className="q-swatches" role="radiogroup" aria-labelledby="q-color-label">
              {swatches.map((s) => (
                <button
                  type="button"
                  key={s.label}
                  role="radio"
                  aria-checked={form.color === s.value}
                  aria-label={s.label}
                  title={s.label}
                  className={`q-swatch${s.value ? '' : ' q-swatch-none'}`}
                  style={s.value ? { background: s.value } : undefined}
                  onClick={() => {
                    const group = s.value ? colorGroup.get(s.value) : undefined;
                    set(group ? { color: s.value, group } : { color: s.value });
                  }}
                />
              ))}
            </div>
          </div>
          <label className="q-check">
            <input type="checkbox" name="read_only" aria-describedby="q-safe-mode-hint" checked={form.read_only} onChange={(e) => set({ read_only: e.target.checked })} />
            <span>Read-only (safe mode) — block writes &amp; DDL on this connection</span>
          </label>
          <p className="q-hint" id="q-safe-mode-hint" data-testid="safe-mode-hint">
            {safeModeHint}
          </p>
          <label className="q-check">
            <input type="checkbox" name="ssh_enabled" checked={form.ssh_enabled} onChange={(e) => set({ ssh_enabled: e.target.checked })} />
            <span>Connect through an SSH tunnel</span>
          </label>
          {form.ssh_enabled && (
            <fieldset className="q-block" aria-label="SSH tunnel">
              {row(text('ssh_host', 'SSH Host'), text('ssh_port', 'SSH Port', { placeholder: '22' }))}
              {text('ssh_user', 'SSH User')}
              {select('ssh_auth_method', 'Auth Method', [
                ['password', 'Password'],
                ['key', 'Private Key'],
              ])}
              {form.ssh_auth_method === 'password' && secret('ssh_password', 'SSH Password', 'forget_ssh_secret', form.saved.ssh)}
              {form.ssh_auth_method === 'key' &&
                row(text('ssh_key_path', 'Private Key Path', { browse: true }), secret('ssh_passphrase', 'Key Passphrase', 'forget_ssh_secret', form.saved.ssh, '(if encrypted)'))}
              {select('ssh_known_hosts_policy', 'Host Key Verification', [
                ['strict', 'Strict (known_hosts)'],
                ['accept-new', 'Accept new (trust on first use)'],
              ])}
            </fieldset>
          )}
        </fieldset>
        <div className="q-form-foot">
          {editing && (
            <button type="button" className="q-button q-button-danger" disabled={loading || deleting} onClick={remove}>
              {deleting ? 'Deleting…' : 'Delete'}
            </button>
          )}
          <button type="button" className="q-button" disabled={loading || testing} onClick={() => void test()}>
            {testing ? 'Testing…' : 'Test Connection'}
          </button>
          <div className="q-spacer" />
          <button type="button" className="q-button" onClick={() => route('list')}>
            Cancel
          </button>
          <button type="submit" className="q-button q-button-primary" disabled={loading || saving}>
            {saving ? 'Saving…' : 'Save'}
          </button>
        </div>
        {result && (
          <p className={result.ok ? 'q-test-ok' : 'q-test-fail'} data-testid="test-result" role="status">
            {result.text}
          </p>
        )}
      </form>
    </section>
  );
}
