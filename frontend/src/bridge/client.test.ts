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
