// The command registry: every action of the menus, the palette and the shortcuts, by id.
// Reachable from the page's global scope as `quorvelCommands`.

import { normalizeShortcut, type Shortcut } from './shortcuts';

export interface Command {
  id: string;
  title: string;
  category: string;
  shortcut?: Shortcut;
  shortcutAliases?: Shortcut[];
  // The shortcut also fires while the focus is inside a code editor.
  global?: boolean;
  run: () => unknown;
}

export interface CommandRegistry {
  // Adds or replaces (same id) a command. Throws "command requires an id" or
  // "command <id> requires a run() function" for an incomplete record.
  register(command: Command): void;
  unregister(id: string): void;
  get(id: string): Command | undefined;
  // Every command in registration order (a replaced command keeps its place).
  all(): Command[];
  // The command whose shortcut or alias has this normal form.
  match(combo: string): Command | undefined;
  // Runs a command by id; false when there is none. A failing action is logged.
  run(id: string): boolean;
  subscribe(listener: () => void): () => void;
  version(): number;
}

export function createCommandRegistry(): CommandRegistry {
  const commands = new Map<string, Command>();
  const listeners = new Set<() => void>();
  let counter = 0;
  const changed = () => {
    counter++;
    for (const l of [...listeners]) l();
  };
  return {
    register(command) {
      if (!command || !command.id) throw new Error('command requires an id');
      if (typeof command.run !== 'function') throw new Error(`command ${command.id} requires a run() function`);
      commands.set(command.id, command);
      changed();
    },
    unregister(id) {
      if (commands.delete(id)) changed();
    },
    get: (id) => commands.get(id),
    all: () => [...commands.values()],
    match(combo) {
      for (const c of commands.values()) {
        const keys = [c.shortcut, ...(c.shortcutAliases ?? [])].filter((s): s is Shortcut => !!s && s.length > 0);
        if (keys.some((k) => normalizeShortcut(k) === combo)) return c;
      }
      return undefined;
    },
    run(id) {
      const c = commands.get(id);
      if (!c) return false;
      Promise.resolve()
        .then(() => c.run())
        .catch((err) => console.error(`quorvel: command ${id} failed`, err));
      return true;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    version: () => counter,
  };
}

export const commands: CommandRegistry = createCommandRegistry();

declare global {
  interface Window {
    quorvelCommands: CommandRegistry;
  }
}
if (typeof window !== 'undefined') window.quorvelCommands = commands;
