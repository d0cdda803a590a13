import { describe, expect, it } from 'vitest';
import { buildDropExtension, buildInstallExtension } from './extension_sql';

describe('the extensions manager builds', () => {
  it.each([
    ['pg_trgm', '', '', 'CREATE EXTENSION IF NOT EXISTS "pg_trgm"'],
    ['uuid-ossp', ' My "S" ', '', 'CREATE EXTENSION IF NOT EXISTS "uuid-ossp" WITH SCHEMA "My ""S"""'],
    ['hstore', '', " 1.8'; DROP ", "CREATE EXTENSION IF NOT EXISTS \"hstore\" VERSION '1.8''; DROP'"],
    ['citext', 'public', '1.6', "CREATE EXTENSION IF NOT EXISTS \"citext\" WITH SCHEMA \"public\" VERSION '1.6'"],
  ])('an install of %s', (name, schema, version, statement) => {
    expect(buildInstallExtension(name, schema, version)).toEqual({ ok: true, statements: [statement], caveats: [] });
  });

  it('a drop with its warning', () => {
    expect(buildDropExtension('uuid-ossp')).toEqual({
      ok: true,
      statements: ['DROP EXTENSION "uuid-ossp"'],
      caveats: ['Dropping extension "uuid-ossp" also drops every object that depends on it.'],
    });
  });
});
