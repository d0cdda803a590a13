// Connection profiles in the page: grouping for the list, the colour and group coupling of the
// form, the form's fields, validation and the profile built from them.

import type { ConnectionProfile } from '../bridge';

export const swatches: ReadonlyArray<{ label: string; value: string }> = [
  { label: 'None', value: '' },
  { label: 'Red', value: '#ef4444' },
  { label: 'Amber', value: '#f59e0b' },
  { label: 'Green', value: '#22c55e' },
  { label: 'Blue', value: '#3b82f6' },
  { label: 'Purple', value: '#8b5cf6' },
  { label: 'Pink', value: '#ec4899' },
];

// The colour when it can be an accent ("#" and six hexadecimal digits), else "".
export function accentColor(color: string | undefined): string {
  return color && /^#[0-9a-fA-F]{6}$/.test(color) ? color : '';
}

export interface ProfileGroup {
  // "" for the ungrouped section.
  name: string;
  profiles: ConnectionProfile[];
}

// Named groups first, by name ignoring case; then the profiles without a (non-blank) group.
// Profiles keep the list's order within a section; empty sections are left out.
export function groupProfiles(profiles: ConnectionProfile[]): ProfileGroup[] {
  const groups = new Map<string, ConnectionProfile[]>();
  for (const p of profiles) {
    const name = (p.group ?? '').trim();
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name)!.push(p);
  }
  const named = [...groups.keys()]
    .filter((n) => n !== '')
    .sort((a, b) => {
      const x = a.toLowerCase();
      const y = b.toLowerCase();
      return x < y ? -1 : x > y ? 1 : 0;
    });
  const out = named.map((name) => ({ name, profiles: groups.get(name)! }));
  if (groups.has('')) out.push({ name: '', profiles: groups.get('')! });
  return out;
}

export interface Coupling {
  // group name → the colour of its first profile that has one
  groupColor: Map<string, string>;
  // colour → the first group that uses it
  colorGroup: Map<string, string>;
}

export function coupleGroupsAndColors(profiles: ConnectionProfile[]): Coupling {
  const groupColor = new Map<string, string>();
  const colorGroup = new Map<string, string>();
  for (const p of profiles) {
    const group = (p.group ?? '').trim();
    const color = p.color ?? '';
    if (!group || !color) continue;
    if (!groupColor.has(group)) groupColor.set(group, color);
    if (!colorGroup.has(color)) colorGroup.set(color, group);
  }
  return { groupColor, colorGroup };
}

// The form's values: every text as typed; port numbers as text.
export interface ProfileForm {
  id: string;
  name: string;
  host: string;
  port: string;
  database: string;
  ssl_mode: string;
  sslrootcert: string;
  sslcert: string;
  sslkey: string;
  sslpassword: string;
  username: string;
  password: string;
  group: string;
  color: string;
  read_only: boolean;
  ssh_enabled: boolean;
  ssh_host: string;
  ssh_port: string;
  ssh_user: string;
  ssh_auth_method: 'password' | 'key';
  ssh_password: string;
  ssh_key_path: string;
  ssh_passphrase: string;
  ssh_known_hosts_policy: 'strict' | 'accept-new';
  // Which secrets are stored for the profile, and the ones the user asked to forget.
  saved: SavedSecrets;
  forget_password: boolean;
  forget_ssh_secret: boolean;
  forget_sslpassword: boolean;
}

export interface SavedSecrets {
  password: boolean;
  ssh: boolean;
  sslpassword: boolean;
}

export const sslModes = ['disable', 'allow', 'prefer', 'require', 'verify-ca', 'verify-full'];

export function emptyForm(): ProfileForm {
  return {
    id: '',
    name: '',
    host: '',
    port: '5432',
    database: '',
    ssl_mode: 'prefer',
    sslrootcert: '',
    sslcert: '',
    sslkey: '',
    sslpassword: '',
    username: '',
    password: '',
    group: '',
    color: '',
    read_only: false,
    ssh_enabled: false,
    ssh_host: '',
    ssh_port: '22',
    ssh_user: '',
    ssh_auth_method: 'password',
    ssh_password: '',
    ssh_key_path: '',
    ssh_passphrase: '',
    ssh_known_hosts_policy: 'strict',
    saved: { password: false, ssh: false, sslpassword: false },
    forget_password: false,
    forget_ssh_secret: false,
    forget_sslpassword: false,
  };
}

// The form showing a stored profile; absent keys take the form's defaults, except the SSL mode:
// a stored profile without one has always connected with "disable", and keeps doing so.
export function formFromProfile(p: ConnectionProfile): ProfileForm {
  const d = emptyForm();
  return {
    id: p.id ?? '',
    name: p.name ?? '',
    host: p.host ?? '',
    port: p.port ? String(p.port) : d.port,
    database: p.database ?? '',
    ssl_mode: sslModes.includes(p.ssl_mode) ? p.ssl_mode : 'disable',
    sslrootcert: p.sslrootcert ?? '',
    sslcert: p.sslcert ?? '',
    sslkey: p.sslkey ?? '',
    sslpassword: p.sslpassword ?? '',
    username: p.username ?? '',
    password: p.password ?? '',
    group: p.group ?? '',
    color: p.color ?? '',
    read_only: !!p.read_only,
    ssh_enabled: !!p.ssh_enabled,
    ssh_host: p.ssh_host ?? '',
    ssh_port: p.ssh_port ? String(p.ssh_port) : d.ssh_port,
    ssh_user: p.ssh_user ?? '',
    ssh_auth_method: p.ssh_auth_method === 'key' ? 'key' : 'password',
    ssh_password: p.ssh_password ?? '',
    ssh_key_path: p.ssh_key_path ?? '',
    ssh_passphrase: p.ssh_passphrase ?? '',
    ssh_known_hosts_policy: p.ssh_known_hosts_policy === 'accept-new' ? 'accept-new' : 'strict',
    saved: {
      password: !!p.has_password,
      ssh: !!(p.has_ssh_password || p.has_ssh_passphrase),
      sslpassword: !!p.has_sslpassword,
    },
    forget_password: false,
    forget_ssh_secret: false,
    forget_sslpassword: false,
  };
}

// True for a host on this machine: empty, a Unix-socket directory, localhost or a loopback address.
export function isLocalHost(host: string): boolean {
  const h = host.trim().toLowerCase().replace(/^\[|\]$/g, '');
  return h === '' || h.startsWith('/') || h === 'localhost' || h.endsWith('.localhost') || h === '::1' || /^127\.\d+\.\d+\.\d+$/.test(h);
}

// The warning for an SSL mode that may send the password and data unencrypted to a host on
// the network (disable, allow), or "" when there is nothing to warn about.
export function sslModeWarning(host: string, mode: string): string {
  if (isLocalHost(host) || (mode !== 'disable' && mode !== 'allow')) return '';
  return `With SSL mode "${mode}" the password and all data can travel unencrypted to ${host.trim()}; choose "require" or stronger for a host on the network.`;
}

export type ValidatedField = 'name' | 'host' | 'port' | 'database' | 'username';
export const validatedFields: ValidatedField[] = ['name', 'host', 'port', 'database', 'username'];

// The integer read from the start of the text ("5432abc" → 5432), or NaN.
function leadingInt(text: string): number {
  return /^\s*[+-]?\d/.test(text) ? parseInt(text, 10) : NaN;
}

// The message of a failing field, or "" when the value is fine.
export function validateField(field: ValidatedField, value: string): string {
  switch (field) {
    case 'name':
      return value.trim() ? '' : 'Connection name is required';
    case 'host':
      return value.trim() ? '' : 'Host is required';
    case 'database':
      return value.trim() ? '' : 'Database name is required';
    case 'username':
      return value.trim() ? '' : 'Username is required';
    case 'port': {
      const port = leadingInt(value);
      if (Number.isNaN(port)) return 'Port must be a number';
      return port >= 1 && port <= 65535 ? '' : 'Port must be between 1 and 65535';
    }
  }
}

// Every failing field with its message; empty when the form can be saved or tested.
export function validateForm(form: ProfileForm): Partial<Record<ValidatedField, string>> {
  const errors: Partial<Record<ValidatedField, string>> = {};
  for (const f of validatedFields) {
    const message = validateField(f, form[f]);
    if (message) errors[f] = message;
  }
  return errors;
}

// The profile the form stands for: texts trimmed, secrets as typed (an empty one keeps the
// stored secret unless its forget flag is set), ports read from the start of their text (the
// SSH port 22 when it does not start with a number).
export function buildProfile(form: ProfileForm): ConnectionProfile {
  const sshPort = leadingInt(form.ssh_port);
  return {
    id: form.id,
    name: form.name.trim(),
    host: form.host.trim(),
    port: leadingInt(form.port),
    database: form.database.trim(),
    username: form.username.trim(),
    password: form.password,
    ssl_mode: form.ssl_mode,
    sslrootcert: form.sslrootcert.trim(),
    sslcert: form.sslcert.trim(),
    sslkey: form.sslkey.trim(),
    sslpassword: form.sslpassword,
    group: form.group.trim(),
    color: form.color,
    read_only: form.read_only,
    ssh_enabled: form.ssh_enabled,
    ssh_host: form.ssh_host.trim(),
    ssh_port: Number.isNaN(sshPort) ? 22 : sshPort,
    ssh_user: form.ssh_user.trim(),
    ssh_auth_method: form.ssh_auth_method,
    ssh_password: form.ssh_password,
    ssh_key_path: form.ssh_key_path.trim(),
    ssh_passphrase: form.ssh_passphrase,
    ssh_known_hosts_policy: form.ssh_known_hosts_policy,
    ...(form.forget_password && { forget_password: true }),
    ...(form.forget_ssh_secret && { forget_ssh_secret: true }),
    ...(form.forget_sslpassword && { forget_sslpassword: true }),
  };
}

// "PostgreSQL" and its version number out of a server's version text; the whole text when the
// pattern is absent; "" for no text.
export function shortVersion(version: string | undefined): string {
  if (!version) return '';
  const m = /PostgreSQL\s+\d+(?:\.\d+)*/.exec(version);
  return m ? m[0] : version;
}
