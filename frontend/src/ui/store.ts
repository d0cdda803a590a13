// A small external store for React's useSyncExternalStore: one value, replaced whole.

import { useSyncExternalStore } from 'react';

export interface Store<T> {
  get(): T;
  // Merges the partial value (or the function's result) into the current one and notifies.
  set(patch: Partial<T> | ((current: T) => Partial<T>)): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(patch) {
      const part = typeof patch === 'function' ? patch(value) : patch;
      value = { ...value, ...part };
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStore<T extends object>(store: Pick<Store<T>, 'get' | 'subscribe'>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
