// Renders the open context menu; it closes on a click outside it, Escape, any scroll, another
// context menu, and before an entry's action runs. It takes the focus on its first enabled
// entry (so that a menu opened from the keyboard can be used from it): the arrows, Home and End
// move among the enabled entries, Enter or Space chooses one, and Escape or Tab gives the focus
// back where it was.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { closeContextMenu, contextMenuStore, fitMenu } from './context_menu';
import { useStore } from './store';

export function ContextMenu() {
  const { x, y, entries, seq } = useStore(contextMenuStore);
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setPos(fitMenu(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y, seq]);

  useEffect(() => {
    if (!entries.length) return;
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>('[role="menuitem"][aria-disabled="false"]')?.focus({ preventScroll: true });
    const giveBack = () => before && document.contains(before) && before.focus({ preventScroll: true });
    const onDown = (e: MouseEvent) => !box.current?.contains(e.target as Node) && closeContextMenu();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || (e.key === 'Tab' && box.current?.contains(document.activeElement))) {
        e.preventDefault();
        e.stopPropagation();
        closeContextMenu();
        giveBack();
      }
    };
    const onScroll = (e: Event) => !box.current?.contains(e.target as Node) && closeContextMenu();
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('scroll', onScroll, true);
    window.addEventListener('blur', closeContextMenu);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('blur', closeContextMenu);
    };
  }, [entries, seq]);

  // Moves the focus among the enabled entries, wrapping around.
  const onMenuKey = (e: React.KeyboardEvent) => {
    const items = [...(box.current?.querySelectorAll<HTMLElement>('[role="menuitem"][aria-disabled="false"]') ?? [])];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const to = { ArrowDown: (at + 1) % items.length, ArrowUp: (at - 1 + items.length) % items.length, Home: 0, End: items.length - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    e.stopPropagation();
    items[to].focus();
  };

  if (!entries.length) return null;
  return (
    <div className="q-context-menu" role="menu" ref={box} style={{ left: pos.x, top: pos.y }} onContextMenu={(e) => e.preventDefault()} onKeyDown={onMenuKey}>
      {entries.map((entry, i) =>
        entry === 'separator' ? (
          <div key={i} className="q-menu-sep" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            tabIndex={-1}
            className="q-menu-item"
            aria-disabled={entry.disabled ? 'true' : 'false'}
            title={entry.tooltip}
            onClick={() => {
              if (entry.disabled) return;
              closeContextMenu();
              entry.action();
            }}
          >
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}
