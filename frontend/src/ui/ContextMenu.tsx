// Renders the open context menu; it closes on a click outside it, Escape, any scroll, another
// context menu, and before an entry's action runs.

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
    const onDown = (e: MouseEvent) => !box.current?.contains(e.target as Node) && closeContextMenu();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeContextMenu();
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

  if (!entries.length) return null;
  return (
    <div className="q-context-menu" role="menu" ref={box} style={{ left: pos.x, top: pos.y }} onContextMenu={(e) => e.preventDefault()}>
      {entries.map((entry, i) =>
        entry === 'separator' ? (
          <div key={i} className="q-menu-sep" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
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
