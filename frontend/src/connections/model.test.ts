import { describe, expect, it } from 'vitest';
import type { ConnectionProfile } from '../bridge';
import { accentColor, buildProfile, coupleGroupsAndColors, emptyForm, formFromProfile, groupProfiles, shortVersion, sslModeWarning, validateField, validateForm } from './model';

const profile = (name: string, group?: string, color?: string): ConnectionProfile => ({
  id: name,
  name,
  host: 'h',
  port: 5432,
  database: 'd',
  username: 'u',
  password: '',
  ssl_mode: 'disable',
  group,
  color,
});

describe('grouping profiles', () => {
  it.each([
    ['named groups sort ignoring case, ungrouped last', [profile('a', 'beta'), profile('b'), profile('c', 'Alpha')], [['Alpha', ['c']], ['beta', ['a']], ['', ['b']]]],
    ['a blank group is ungrouped', [profile('a', '   '), profile('b', '')], [['', ['a', 'b']]]],
    ['names are trimmed into one group', [profile('a', ' Prod'), profile('b', 'Prod ')], [['Prod', ['a', 'b']]]],
    ['profiles keep list order within a group', [profile('z', 'G'), profile('a', 'G')], [['G', ['z', 'a']]]],
    ['no profiles, no sections', [], []],
  ] as const)('%s', (_name, list, want) => {
    expect(groupProfiles([...list]).map((g) => [g.name, g.profiles.map((p) => p.name)])).toEqual(want);
  });
});

describe('group and colour coupling', () => {
  const list = [profile('a', 'Prod'), profile('b', 'Prod', '#ef4444'), profile('c', 'Prod', '#3b82f6'), profile('d', 'Dev', '#ef4444'), profile('e', '', '#22c55e')];
  const { groupColor, colorGroup } = coupleGroupsAndColors(list);
  it.each([
    ['a group takes the colour of its first coloured profile', groupColor.get('Prod'), '#ef4444'],
    ['another group keeps its own colour', groupColor.get('Dev'), '#ef4444'],
    ['a colour maps to the first group using it', colorGroup.get('#ef4444'), 'Prod'],
    ['a later colour of the same group maps to it', colorGroup.get('#3b82f6'), 'Prod'],
    ['an ungrouped colour maps to no group', colorGroup.get('#22c55e'), undefined],
  ])('%s', (_name, got, want) => expect(got).toBe(want));
});

describe('accent colours', () => {
  it.each([
    ['#3b82f6', '#3b82f6'],
    ['#ABCDEF', '#ABCDEF'],
    ['#abc', ''],
    ['red', ''],
    ['#3b82f6ff', ''],
    [undefined, ''],
  ])('%j gives %j', (color, want) => expect(accentColor(color)).toBe(want));
});

describe('field validation', () => {
  it.each([
    ['name', '', 'Connection name is required'],
    ['name', '   ', 'Connection name is required'],
    ['host', '', 'Host is required'],
    ['database', ' ', 'Database name is required'],
    ['username', '', 'Username is required'],
    ['port', '', 'Port must be a number'],
    ['port', 'abc', 'Port must be a number'],
    ['port', '0', 'Port must be between 1 and 65535'],
    ['port', '65536', 'Port must be between 1 and 65535'],
    ['port', '-1', 'Port must be between 1 and 65535'],
    ['port', '5432abc', ''],
    ['port', '65535', ''],
    ['host', 'db.example', ''],
  ] as const)('%s %j → %j', (field, value, want) => expect(validateField(field, value)).toBe(want));

  it('an empty form fails every required field but the default port', () => {
    expect(Object.keys(validateForm(emptyForm())).sort()).toEqual(['database', 'host', 'name', 'username']);
  });
});

describe('building the profile', () => {
  it('trims texts, keeps secrets as typed and reads ports from their start', () => {
    const form = {
      ...emptyForm(),
      name: ' Local ',
      host: ' 127.0.0.1 ',
      port: '5433xyz',
      database: ' app ',
      username: ' me ',
      password: ' pw ',
      group: ' Dev ',
      ssh_port: '',
      ssh_password: ' s ',
    };
    const p = buildProfile(form);
    expect(p).toMatchObject({ name: 'Local', host: '127.0.0.1', port: 5433, database: 'app', username: 'me', password: ' pw ', group: 'Dev', ssh_port: 22, ssh_password: ' s ' });
  });

  it.each([
    ['2222', 2222],
    ['', 22],
    ['ssh', 22],
    ['2200abc', 2200],
  ])('SSH port %j is saved as %s', (text, want) => {
    expect(buildProfile({ ...emptyForm(), ssh_port: text }).ssh_port).toBe(want);
  });

  it('a stored profile round-trips through the form', () => {
    const stored: ConnectionProfile = { ...profile('x', 'G', '#8b5cf6'), read_only: true, ssh_enabled: true, ssh_host: 'bastion', ssh_port: 2022, ssh_user: 'ops', ssh_auth_method: 'key', ssh_key_path: '/k', ssh_known_hosts_policy: 'accept-new', ssl_mode: 'require', sslrootcert: '/ca' };
    expect(buildProfile(formFromProfile(stored))).toMatchObject(stored);
  });
});

describe('SSL modes', () => {
  it('a new profile prefers TLS and a stored one without a mode keeps disable', () => {
    expect(buildProfile(emptyForm()).ssl_mode).toBe('prefer');
    expect(formFromProfile({ ...profile('old'), ssl_mode: '' }).ssl_mode).toBe('disable');
    expect(formFromProfile({ ...profile('old'), ssl_mode: 'verify-full' }).ssl_mode).toBe('verify-full');
  });

  it.each([
    ['db.example.com', 'disable', true],
    ['10.0.0.5', 'allow', true],
    ['db.example.com', 'prefer', false],
    ['db.example.com', 'verify-full', false],
    ['localhost', 'disable', false],
    [' 127.0.0.1 ', 'disable', false],
    ['[::1]', 'allow', false],
    ['/var/run/postgresql', 'disable', false],
    ['', 'disable', false],
  ])('host %j with %s warns: %s', (host, mode, warns) => {
    const text = sslModeWarning(host, mode);
    expect(text !== '').toBe(warns);
    if (warns) expect(text).toContain(`"${mode}"`);
  });
});

describe('saved secrets', () => {
  it('the form knows which secrets are stored and sends forget flags only when asked', () => {
    const form = formFromProfile({ ...profile('x'), has_password: true, has_ssh_passphrase: true });
    expect(form.saved).toEqual({ password: true, ssh: true, sslpassword: false });
    const kept = buildProfile(form);
    expect(kept).not.toHaveProperty('forget_password');
    expect(kept).not.toHaveProperty('forget_ssh_secret');
    const forgot = buildProfile({ ...form, forget_password: true, forget_sslpassword: true });
    expect(forgot).toMatchObject({ forget_password: true, forget_sslpassword: true, password: '' });
    expect(forgot).not.toHaveProperty('forget_ssh_secret');
  });
});

describe('server versions', () => {
  it.each([
    ['PostgreSQL 15.4 (Debian 15.4-1) on x86_64-pc-linux-gnu, compiled by gcc', 'PostgreSQL 15.4'],
    ['PostgreSQL 16beta1 on x86_64', 'PostgreSQL 16'],
    ['CockroachDB CCL v23', 'CockroachDB CCL v23'],
    ['', ''],
    [undefined, ''],
  ])('%j reads %j', (text, want) => expect(shortVersion(text)).toBe(want));
});
