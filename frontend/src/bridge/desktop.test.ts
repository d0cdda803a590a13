import { describe, expect, it, vi } from 'vitest';
import { createDesktopTransport, isDesktopHost, type DesktopHost, type DesktopReceiver } from './desktop';
import { BridgeError } from './errors';
import { createEventHub } from './events';

// A fake WebKit host that records the messages the page posts.
function fakeHost() {
  const posted: string[] = [];
  const host: DesktopHost = {
    webkit: { messageHandlers: { quorvel: { postMessage: (message: string) => posted.push(message) } } },
  };
  const hub = createEventHub();
  const transport = createDesktopTransport(host, hub);
  const receiver = host.__quorvel as DesktopReceiver;
  const lastId = () => (JSON.parse(posted[posted.length - 1]!) as { id: number }).id;
  return { host, hub, transport, receiver, posted, lastId };
}

describe('desktop transport', () => {
  it('is chosen only when the quorvel message handler exists', () => {
    expect(isDesktopHost(fakeHost().host)).toBe(true);
    expect(isDesktopHost({})).toBe(false);
    expect(isDesktopHost({ webkit: { messageHandlers: {} } })).toBe(false);
  });

  it('posts a call as JSON text with id, service, method and positional arguments', () => {
    const { transport, posted } = fakeHost();
    void transport.call('QueryService', 'ExecuteQueryOn', ['tab-1', '', 'select 1']);
    void transport.call('AppService', 'Version', []);
    expect(posted).toHaveLength(2);
    expect(typeof posted[0]).toBe('string');
    const first = JSON.parse(posted[0]!);
    const second = JSON.parse(posted[1]!);
    expect(first).toEqual({ id: first.id, service: 'QueryService', method: 'ExecuteQueryOn', args: ['tab-1', '', 'select 1'] });
    expect(second.id).not.toBe(first.id);
  });

  it('resolves each call with its own reply, whatever the order of the replies', async () => {
    const { transport, receiver, posted } = fakeHost();
    const version = transport.call('AppService', 'DisplayVersion', []);
    const fullscreen = transport.call('WindowService', 'IsFullscreen', []);
    const [v, f] = posted.map((m) => (JSON.parse(m) as { id: number }).id);
    receiver.reply(f!, true, true);
    receiver.reply(v!, true, '0.7.5 (beta)');
    await expect(version).resolves.toBe('0.7.5 (beta)');
    await expect(fullscreen).resolves.toBe(true);
  });

  it('rejects a call with the error envelope of a failed reply', async () => {
    const { transport, receiver, lastId } = fakeHost();
    const connect = transport.call('DBService', 'Connect', ['missing']);
    receiver.reply(lastId(), false, { message: 'load profile: connection "missing" not found', kind: 'RuntimeError', cause: {} });
    await expect(connect).rejects.toMatchObject({
      name: 'BridgeError',
      message: 'load profile: connection "missing" not found',
      kind: 'RuntimeError',
      cause: {},
    });
  });

  it('parses replies and events handed over as JSON text', async () => {
    const { transport, receiver, hub, lastId } = fakeHost();
    const handler = vi.fn();
    hub.on('query:end', handler);
    const result = transport.call('QueryService', 'ExecuteQuery', ['select 1']);
    receiver.replyText(lastId(), true, '{"rowCount":1}');
    await expect(result).resolves.toEqual({ rowCount: 1 });
    const failed = transport.call('QueryService', 'ExecuteQuery', ['select']);
    receiver.replyText(lastId(), false, '{"message":"syntax error","kind":"RuntimeError"}');
    await expect(failed).rejects.toMatchObject({ message: 'syntax error', kind: 'RuntimeError' });
    receiver.eventText('query:end', '{"execId":"t1","rowCount":1}');
    expect(handler).toHaveBeenCalledWith({ execId: 't1', rowCount: 1 });
  });

  it('routes events to the handlers of their name', () => {
    const { receiver, hub } = fakeHost();
    const fullscreen = vi.fn();
    const state = vi.fn();
    hub.on('window:fullscreen', fullscreen);
    hub.on('connection:state', state);
    receiver.event('window:fullscreen', true);
    expect(fullscreen).toHaveBeenCalledWith(true);
    expect(state).not.toHaveBeenCalled();
  });

  it('ignores a reply for a call it does not know', () => {
    const { receiver } = fakeHost();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(() => receiver.reply(999, true, null)).not.toThrow();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it('rejects a call whose message cannot be posted', async () => {
    const host: DesktopHost = {
      webkit: {
        messageHandlers: {
          quorvel: {
            postMessage: () => {
              throw new Error('handler gone');
            },
          },
        },
      },
    };
    const transport = createDesktopTransport(host, createEventHub());
    const err = await transport.call('AppService', 'Quit', []).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(BridgeError);
    expect(err).toMatchObject({ kind: 'TransportError', message: 'AppService.Quit: cannot reach the back end: handler gone' });
  });
});
