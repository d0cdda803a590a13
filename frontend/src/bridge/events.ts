// Routes back-end events to the page's handlers. A handler that throws is reported on the
// console and does not keep the other handlers from running.

export type EventHandler<T = unknown> = (payload: T) => void;

export interface EventHub {
  // Adds a handler for one event name; the returned function removes it (calling it again does
  // nothing).
  on(name: string, handler: EventHandler): () => void;
  // Calls every handler of `name` with the payload, in the order they were added.
  emit(name: string, payload: unknown): void;
}

export function createEventHub(): EventHub {
  const handlers = new Map<string, Set<EventHandler>>();
  return {
    on(name, handler) {
      // Wrap, so that one function added twice is two subscriptions.
      const entry: EventHandler = (payload) => handler(payload);
      let set = handlers.get(name);
      if (!set) handlers.set(name, (set = new Set()));
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(name, payload) {
      const set = handlers.get(name);
      if (!set) return;
      for (const handler of [...set]) {
        try {
          handler(payload);
        } catch (err) {
          console.error(`quorvel: handler of event "${name}" failed`, err);
        }
      }
    },
  };
}
