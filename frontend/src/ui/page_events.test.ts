import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emitPageEvent, onPageEvent, pageEventNames } from './page_events';

describe('page events', () => {
  let doc: EventTarget;
  let win: EventTarget;
  beforeEach(() => {
    doc = new EventTarget();
    win = new EventTarget();
    vi.stubGlobal('document', doc);
    vi.stubGlobal('window', win);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('deliver their detail to every listener until it unsubscribes', () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = onPageEvent('quorvel:view-ddl', (d) => first.push(d));
    const stopSecond = onPageEvent('quorvel:view-ddl', (d) => second.push(d));
    const ddl = { type: 'view', schema: 's', name: 'v', metadata: { identity_args: '' } };
    emitPageEvent('quorvel:view-ddl', ddl);
    stopFirst();
    emitPageEvent('quorvel:view-ddl', { ...ddl, name: 'w' });
    stopSecond();
    emitPageEvent('quorvel:view-ddl', ddl);
    expect(first).toEqual([ddl]);
    expect(second).toEqual([ddl, { ...ddl, name: 'w' }]);
  });

  it('travel on their own target only, and hand over an empty detail when sent without one', () => {
    const zoom: unknown[] = [];
    const refreshed: unknown[] = [];
    onPageEvent('quorvel:zoomchange', (d) => zoom.push(d));
    onPageEvent('quorvel:schema-refreshed', (d) => refreshed.push(d));
    emitPageEvent('quorvel:zoomchange', { level: 1.25 });
    doc.dispatchEvent(new Event('quorvel:zoomchange'));
    win.dispatchEvent(new Event('quorvel:schema-refreshed'));
    doc.dispatchEvent(new Event('quorvel:schema-refreshed'));
    expect(zoom).toEqual([{ level: 1.25 }]);
    expect(refreshed).toEqual([{}]);
  });
});

// The page's sources, without tests.
function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [readFileSync(path, 'utf8')] : [];
  });
}

describe('the page events in use', () => {
  const text = sources(join(__dirname, '..')).join('\n');
  it.each(pageEventNames)('%s is both sent and handled', (name) => {
    expect(text.includes(`emitPageEvent('${name}'`), `nothing sends ${name}`).toBe(true);
    expect(text.includes(`onPageEvent('${name}'`), `nothing handles ${name}`).toBe(true);
  });
  it('are only ones named in the map, sent through emitPageEvent and listened to through onPageEvent', () => {
    const sent = [...text.matchAll(/(?:emitPageEvent|onPageEvent|new CustomEvent|addEventListener)\(\s*'(quorvel:[^']*)'/g)].map((m) => m[1]);
    expect(sent.filter((name) => !pageEventNames.includes(name as never))).toEqual([]);
    expect(text).not.toMatch(/addEventListener\(\s*'quorvel:/);
    expect(text).not.toMatch(/new CustomEvent\(\s*'quorvel:/);
  });
});
