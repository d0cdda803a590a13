import { describe, expect, it, vi } from 'vitest';
import { createBrowserTransport, takeTokenFromAddress, type BrowserEnv, type EventSourceLike } from './browser';
import { BridgeError } from './errors';
import { createEventHub } from './events';

interface Request {
  url: string;
  init: RequestInit;
}

// An event stream that opens at once unless `FakeEventSource.autoOpen` is false.
class FakeEventSource implements EventSourceLike {
  static opened: FakeEventSource[] = [];
  static autoOpen = true;
  listeners = new Map<string, ((event: MessageEvent<string>) => void)[]>();
  onerror: ((event: Event) => unknown) | null = null;
  onopen: ((event: Event) => unknown) | null = null;
  readyState = 0;
  constructor(readonly url: string) {
    FakeEventSource.opened.push(this);
    if (FakeEventSource.autoOpen) queueMicrotask(() => this.open());
  }
  open() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  fail(forGood: boolean) {
    this.readyState = forGood ? 2 : 0;
    this.onerror?.(new Event('error'));
  }
  addEventListener(type: string, listener: (event: MessageEvent<string>) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  dispatch(type: string, data: string) {
    for (const listener of this.listeners.get(type) ?? []) listener({ data } as MessageEvent<string>);
  }
}

// A browser environment whose fetch answers with `respond`; records requests and address changes.
function fakeEnv(respond: (request: Request) => Response | Promise<Response>, href = 'http://127.0.0.1:4000/') {
  const requests: Request[] = [];
  const replaced: string[] = [];
  FakeEventSource.opened = [];
  FakeEventSource.autoOpen = true;
  const env: BrowserEnv = {
    fetch: async (url, init) => {
      requests.push({ url, init });
      return respond({ url, init });
    },
    EventSource: FakeEventSource,
    location: { href },
    history: { replaceState: (_data, _unused, url) => replaced.push(url ?? '') },
  };
  const hub = createEventHub();
  return { env, hub, requests, replaced, transport: createBrowserTransport(env, hub) };
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

describe('browser transport', () => {
  it('posts the call to /api/call and resolves with the result', async () => {
    const { transport, requests } = fakeEnv(() => json({ result: '0.7.5 (beta)' }));
    await expect(transport.call('AppService', 'DisplayVersion', [])).resolves.toBe('0.7.5 (beta)');
    expect(requests).toHaveLength(1);
    expect(requests[0]!.url).toBe('/api/call');
    expect(requests[0]!.init.method).toBe('POST');
    expect((requests[0]!.init.headers as Record<string, string>)['Content-Type']).toBe('application/json');
    expect(JSON.parse(requests[0]!.init.body as string)).toMatchObject({ service: 'AppService', method: 'DisplayVersion', args: [], async: true });
  });

  it('sends a call only once the event stream is open and resolves with its call:reply', async () => {
    FakeEventSource.autoOpen = false;
    const { env, hub, requests } = fakeEnv(() => json({ result: 'unused' }));
    FakeEventSource.autoOpen = false;
    const transport = createBrowserTransport(
      { ...env, fetch: async (url, init) => (requests.push({ url, init }), json({ id: JSON.parse(init.body as string).id }, 202)) },
      hub,
    );
    const result = transport.call('QueryService', 'ExecuteQueryOn', ['t1', 'c1', 'select pg_sleep(10)']);
    await Promise.resolve();
    expect(requests).toHaveLength(0);
    const source = FakeEventSource.opened[0]!;
    source.open();
    await vi.waitFor(() => expect(requests).toHaveLength(1));
    const { id, async } = JSON.parse(requests[0]!.init.body as string);
    expect(async).toBe(true);
    source.dispatch('call:reply', JSON.stringify({ id: 'another-page-1', result: 'not mine' }));
    source.dispatch('call:reply', JSON.stringify({ id, result: { rowCount: 1 } }));
    await expect(result).resolves.toEqual({ rowCount: 1 });
  });

  it('keeps a reply that arrives before the 202 answer, and rejects with an error reply', async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    const ids: string[] = [];
    const { transport } = fakeEnv(async ({ init }) => {
      const id = JSON.parse(init.body as string).id;
      ids.push(id);
      await held;
      return json({ id }, 202);
    });
    const first = transport.call('QueryService', 'CancelQuery', ['t1']);
    const second = transport.call('DBService', 'Connect', ['x']);
    await vi.waitFor(() => expect(ids).toHaveLength(2));
    const source = FakeEventSource.opened[0]!;
    const envelope = { message: 'load profile: connection "x" not found', kind: 'RuntimeError', cause: {} };
    source.dispatch('call:reply', JSON.stringify({ id: ids[0], result: null }));
    source.dispatch('call:reply', JSON.stringify({ id: ids[1], error: envelope }));
    release();
    await expect(first).resolves.toBeNull();
    await expect(second).rejects.toMatchObject(envelope);
    expect(new Set(ids).size).toBe(2);
  });

  it('falls back to the synchronous form while the stream cannot open, and fails calls waiting on a stream that closed', async () => {
    FakeEventSource.autoOpen = false;
    const { transport, requests } = fakeEnv(({ init }) =>
      JSON.parse(init.body as string).async ? json({ id: JSON.parse(init.body as string).id }, 202) : json({ result: 'sync' }),
    );
    FakeEventSource.autoOpen = false;
    const early = transport.call('AppService', 'Version', []);
    FakeEventSource.opened[0]!.fail(false);
    await expect(early).resolves.toBe('sync');
    expect(JSON.parse(requests[0]!.init.body as string)).toEqual({ service: 'AppService', method: 'Version', args: [] });

    FakeEventSource.opened[0]!.open();
    const waiting = transport.call('QueryService', 'ExecuteQueryOn', ['t1', 'c1', 'select 1']);
    await vi.waitFor(() => expect(requests).toHaveLength(2));
    FakeEventSource.opened[0]!.fail(true);
    await expect(waiting).rejects.toMatchObject({ kind: 'TransportError', message: 'QueryService.ExecuteQueryOn: the event stream closed before the reply arrived' });
  });

  it('resolves with null when the method has no result', async () => {
    const { transport } = fakeEnv(() => json({ result: null }));
    await expect(transport.call('AppService', 'Quit', [])).resolves.toBeNull();
  });

  it('rejects with the error envelope of a failed call', async () => {
    const envelope = { message: 'load profile: connection "x" not found', kind: 'RuntimeError', cause: {} };
    const { transport } = fakeEnv(() => json({ error: envelope }));
    const err = await transport.call('DBService', 'Connect', ['x']).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(BridgeError);
    expect(err).toMatchObject(envelope);
  });

  it('rejects with a clear Unauthorized error when the token is wrong', async () => {
    const { transport } = fakeEnv(() => new Response('unauthorized', { status: 401 }));
    const err = await transport.call('AppService', 'Version', []).catch((e: unknown) => e);
    expect(err).toMatchObject({ kind: 'Unauthorized' });
    expect((err as Error).message).toMatch(/^not authorised: .*quorvel --serve/);
  });

  it.each([
    { what: 'another HTTP status', respond: () => new Response('boom', { status: 500 }), message: 'AppService.Version: the back end answered HTTP 500: boom' },
    { what: 'a reply that is not JSON', respond: () => new Response('<html>', { status: 200 }), message: /^AppService.Version: malformed reply: / },
    { what: 'a reply without result or error', respond: () => json({ other: 1 }), message: 'AppService.Version: malformed reply: neither result nor error' },
    { what: 'a network failure', respond: () => Promise.reject(new TypeError('Failed to fetch')), message: 'AppService.Version: cannot reach the back end: Failed to fetch' },
  ])('rejects with a TransportError on $what', async ({ respond, message }) => {
    const { transport } = fakeEnv(respond);
    const err = await transport.call('AppService', 'Version', []).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(BridgeError);
    expect((err as BridgeError).kind).toBe('TransportError');
    expect((err as Error).message).toMatch(message);
  });

  it('takes the token out of the address bar and sends it as a bearer token', async () => {
    const { transport, requests, replaced } = fakeEnv(() => json({ result: 1 }), 'http://127.0.0.1:4000/?token=s3cret&x=1#top');
    expect(replaced).toEqual(['/?x=1#top']);
    await transport.call('AppService', 'Version', []);
    expect((requests[0]!.init.headers as Record<string, string>).Authorization).toBe('Bearer s3cret');
  });

  it('leaves an address without a token alone and sends no bearer token', async () => {
    const { transport, requests, replaced } = fakeEnv(() => json({ result: 1 }));
    expect(replaced).toEqual([]);
    await transport.call('AppService', 'Version', []);
    expect((requests[0]!.init.headers as Record<string, string>).Authorization).toBeUndefined();
  });

  it('opens one event stream and routes named events to their handlers', () => {
    const { transport, hub } = fakeEnv(() => json({ result: null }));
    const fullscreen = vi.fn();
    const dialog = vi.fn();
    transport.listen('window:fullscreen');
    transport.listen('window:fullscreen');
    transport.listen('dialog:open');
    hub.on('window:fullscreen', fullscreen);
    hub.on('dialog:open', dialog);
    expect(FakeEventSource.opened.map((s) => s.url)).toEqual(['/api/events']);
    const source = FakeEventSource.opened[0]!;
    source.dispatch('window:fullscreen', 'true');
    expect(fullscreen).toHaveBeenCalledTimes(1);
    expect(fullscreen).toHaveBeenCalledWith(true);
    expect(dialog).not.toHaveBeenCalled();
  });

  it('answers a dialog by posting its id and path to /api/dialog', async () => {
    const { transport, requests } = fakeEnv(() => new Response(null, { status: 204 }));
    await transport.answerDialog(7, '/tmp/out.csv');
    await transport.answerDialog(8, '');
    expect(requests.map((r) => [r.url, JSON.parse(r.init.body as string)])).toEqual([
      ['/api/dialog', { id: 7, path: '/tmp/out.csv' }],
      ['/api/dialog', { id: 8, path: '' }],
    ]);
  });
});

describe('takeTokenFromAddress', () => {
  it('returns undefined for an empty token but still clears it from the address', () => {
    const replaced: string[] = [];
    const token = takeTokenFromAddress({
      location: { href: 'http://127.0.0.1:4000/?token=' },
      history: { replaceState: (_d, _u, url) => replaced.push(url ?? '') },
    });
    expect(token).toBeUndefined();
    expect(replaced).toEqual(['/']);
  });
});
