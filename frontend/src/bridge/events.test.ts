import { describe, expect, it, vi } from 'vitest';
import { createEventHub } from './events';

describe('createEventHub', () => {
  it('delivers a payload to every handler of the name and no other', () => {
    const hub = createEventHub();
    const a = vi.fn();
    const b = vi.fn();
    const other = vi.fn();
    hub.on('query:end', a);
    hub.on('query:end', b);
    hub.on('query:start', other);
    hub.emit('query:end', { execId: 't1' });
    expect(a).toHaveBeenCalledWith({ execId: 't1' });
    expect(b).toHaveBeenCalledWith({ execId: 't1' });
    expect(other).not.toHaveBeenCalled();
  });

  it('stops delivering after unsubscribe, even when the same function is subscribed twice', () => {
    const hub = createEventHub();
    const handler = vi.fn();
    const first = hub.on('e', handler);
    hub.on('e', handler);
    first();
    first();
    hub.emit('e', 1);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('keeps delivering to the other handlers when one throws', () => {
    const hub = createEventHub();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    hub.on('e', () => {
      throw new Error('boom');
    });
    hub.on('e', after);
    hub.emit('e', true);
    expect(after).toHaveBeenCalledWith(true);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});
