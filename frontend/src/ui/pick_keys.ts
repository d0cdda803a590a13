// The keys of a pick list (the command palette, the object search): the arrows move the
// selection round the list, Enter chooses the selected entry, Escape closes, Tab stays put.

import type { KeyboardEvent } from 'react';

export function pickListKeys(count: number, selected: number, select: (i: number) => void, choose: (i: number) => void, close: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'ArrowDown' && count) {
      e.preventDefault();
      select((selected + 1) % count);
    } else if (e.key === 'ArrowUp' && count) {
      e.preventDefault();
      select((selected - 1 + count) % count);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      choose(selected);
    } else if (e.key === 'Tab') {
      e.preventDefault();
    }
  };
}
