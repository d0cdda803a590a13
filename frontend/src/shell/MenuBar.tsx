// The in-window menu bar, built from the menu model and the command registry.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from '../ui';
import { commands, mac, shellStore, shortcutLabel } from '../app';
import { menus, moveSelection, needsConnection, visibleEntries } from './menu_model';

export function MenuBar() {
  useSyncExternalStore(commands.subscribe, commands.version);
  const { menuOpen, connected } = useStore(shellStore);
  const [selected, setSelected] = useState(-1);
  const bar = useRef<HTMLDivElement>(null);
  const shown = menus.map((m) => ({ ...m, entries: visibleEntries(m.entries, (id) => !!commands.get(id)) })).filter((m) => m.entries.length > 0);
  const openIndex = shown.findIndex((m) => m.id === menuOpen);
  const open = openIndex >= 0 ? shown[openIndex] : null;
  const enabled = open ? open.entries.map((e) => e !== '-' && (connected || !needsConnection.has(e))) : [];

  const setOpen = (id: string) => {
    setSelected(-1);
    shellStore.set({ menuOpen: id });
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (bar.current && !bar.current.contains(e.target as Node)) setOpen('');
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const items = bar.current?.querySelectorAll<HTMLElement>('.q-menu-item');
    if (selected >= 0) items?.[selected]?.focus();
    else bar.current?.querySelector<HTMLElement>('.q-menu-dropdown')?.focus();
  }, [open, selected]);

  const runEntry = (i: number) => {
    if (!open || !enabled[i]) return;
    const id = open.entries[i];
    setOpen('');
    commands.run(id);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (!open) return;
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (e.key === 'Escape') {
      handled();
      const top = bar.current?.querySelectorAll<HTMLElement>('.q-menu-top')[openIndex];
      setOpen('');
      top?.focus();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      handled();
      setSelected(moveSelection(enabled, selected, e.key === 'ArrowDown' ? 1 : -1));
    } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      handled();
      const n = shown.length;
      setOpen(shown[(openIndex + (e.key === 'ArrowRight' ? 1 : n - 1)) % n].id);
    } else if ((e.key === 'Enter' || e.key === ' ') && selected >= 0) {
      handled();
      runEntry(selected);
    }
  };

  return (
    <div className="q-menubar" role="menubar" aria-label="Application menu" ref={bar} onKeyDown={onKeyDown}>
      {shown.map((m) => (
        <div className="q-menu" key={m.id}>
          <button
            type="button"
            className={`q-menu-top${m.id === menuOpen ? ' q-open' : ''}`}
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={m.id === menuOpen}
            onClick={() => setOpen(m.id === menuOpen ? '' : m.id)}
            onMouseEnter={() => menuOpen && m.id !== menuOpen && setOpen(m.id)}
          >
            {m.label}
          </button>
          {m.id === menuOpen && (
            <div className="q-menu-dropdown" role="menu" aria-label={m.label} tabIndex={-1}>
              {m.entries.map((id, i) => {
                if (id === '-') return <div className="q-menu-sep" role="separator" key={`sep${i}`} />;
                const c = commands.get(id)!;
                return (
                  <button
                    type="button"
                    key={id}
                    className={`q-menu-item${i === selected ? ' q-selected' : ''}`}
                    role="menuitem"
                    data-command={id}
                    aria-disabled={!enabled[i]}
                    tabIndex={-1}
                    onMouseEnter={() => enabled[i] && setSelected(i)}
                    onClick={() => runEntry(i)}
                  >
                    <span>{c.title}</span>
                    <span className="q-kbd">{shortcutLabel(c.shortcut, mac)}</span>
                  </button>
                );
              })}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
