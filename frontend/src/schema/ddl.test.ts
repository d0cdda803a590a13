import { describe, expect, it } from 'vitest';
import { loadDdl, typeBadge } from './ddl';

describe('DDL of an object', () => {
  it.each(['type', 'schema', ''])('refuses the object type "%s"', async (type) => {
    await expect(loadDdl(type, 'public', 'x', undefined)).rejects.toThrow(`Unsupported object type: ${type}`);
  });
  it.each([
    ['table', 'Table'],
    ['view', 'View'],
    ['function', 'Function'],
    ['matview', 'Materialized view'],
    ['sequence', 'Sequence'],
  ])('badges %s as %s', (type, badge) => {
    expect(typeBadge(type)).toBe(badge);
  });
});
