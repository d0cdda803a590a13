import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DesktopHost } from './desktop';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('the page bridge', () => {
  it('installs window.__quorvel at module load in the desktop window and carries typed calls over it', async () => {
    const posted: string[] = [];
    const host: DesktopHost = {
      webkit: { messageHandlers: { quorvel: { postMessage: (message: string) => posted.push(message) } } },
    };
    vi.stubGlobal('window', host);
    const bridge = await import('./index');
    expect(host.__quorvel).toBeDefined();
    expect(bridge.transportKind()).toBe('desktop');

    const fullscreen = vi.fn();
    const off = bridge.on('window:fullscreen', fullscreen);
    host.__quorvel!.event('window:fullscreen', true);
    off();
    host.__quorvel!.event('window:fullscreen', false);
    expect(fullscreen.mock.calls).toEqual([[true]]);

    const version = bridge.AppService.DisplayVersion();
    const sent = JSON.parse(posted[0]!) as { id: number; service: string; method: string; args: unknown[] };
    expect(sent).toMatchObject({ service: 'AppService', method: 'DisplayVersion', args: [] });
    host.__quorvel!.reply(sent.id, true, '0.7.5 (beta)');
    await expect(version).resolves.toBe('0.7.5 (beta)');
  });
});

describe('early calls', () => {
  // A desktop host whose replies the test sends; `sent` lists the calls that reached it.
  async function desktopPage() {
    const sent: { id: number; service: string; method: string; args: unknown[] }[] = [];
    const host: DesktopHost = {
      webkit: { messageHandlers: { quorvel: { postMessage: (message: string) => sent.push(JSON.parse(message)) } } },
    };
    vi.stubGlobal('window', host);
    const bridge = await import('./index');
    return { bridge, host, sent };
  }

  it('hands an early read to the first call of the method without arguments, and only to it', async () => {
    const { bridge, host, sent } = await desktopPage();
    bridge.callEarly('ConnectionService', 'ListConnections');
    expect(sent.map((c) => c.method)).toEqual(['ListConnections']);

    const first = bridge.ConnectionService.ListConnections();
    const withArgs = bridge.call('ConnectionService', 'ListConnections', 'x');
    const second = bridge.ConnectionService.ListConnections();
    expect(sent.map((c) => c.args)).toEqual([[], ['x'], []]);

    host.__quorvel!.reply(sent[0]!.id, true, [{ id: 'early' }]);
    host.__quorvel!.reply(sent[2]!.id, true, [{ id: 'fresh' }]);
    host.__quorvel!.reply(sent[1]!.id, true, null);
    await expect(first).resolves.toEqual([{ id: 'early' }]);
    await expect(second).resolves.toEqual([{ id: 'fresh' }]);
    await expect(withArgs).resolves.toBeNull();
  });

  it('reports an early failure to the view that takes it, and calls afresh after endEarlyCalls', async () => {
    const { bridge, host, sent } = await desktopPage();
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      bridge.callEarly('AppService', 'DisplayVersion');
      bridge.callEarly('WindowService', 'IsFullscreen');
      host.__quorvel!.reply(sent[0]!.id, false, { message: 'boom', kind: 'RuntimeError' });
      host.__quorvel!.reply(sent[1]!.id, false, { message: 'not taken', kind: 'RuntimeError' });
      await expect(bridge.AppService.DisplayVersion()).rejects.toMatchObject({ message: 'boom' });

      bridge.endEarlyCalls();
      void bridge.WindowService.IsFullscreen();
      expect(sent.map((c) => c.method)).toEqual(['DisplayVersion', 'IsFullscreen', 'IsFullscreen']);
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});
