import { describe, expect, it } from 'vitest';
import type { MenuEntry } from '../ui';
import { insertRowMenu, loadedRowMenu } from './menus';

const noop = () => {};
const actions = { edit: noop, setNull: noop, revertCell: noop, revertRow: noop, remove: noop, unstageDelete: noop };
// "label" for an enabled entry, "(label)" for a disabled one, "—" for a separator.
const shown = (entries: MenuEntry[]) => entries.map((e) => (e === 'separator' ? '—' : e.disabled ? `(${e.label})` : e.label));

describe("a loaded row's context menu", () => {
  it.each([
    { state: { editable: false, deleted: false, cellEdited: false, rowEdited: false }, want: ['(Editing disabled)'] },
    {
      state: { editable: true, deleted: false, cellEdited: false, rowEdited: false },
      want: ['Edit cell', 'Set NULL', '—', '(Revert cell)', '(Revert row)', '—', 'Delete row'],
    },
    {
      state: { editable: true, deleted: false, cellEdited: false, rowEdited: true },
      want: ['Edit cell', 'Set NULL', '—', '(Revert cell)', 'Revert row', '—', 'Delete row'],
    },
    {
      state: { editable: true, deleted: true, cellEdited: false, rowEdited: false },
      want: ['(Edit cell)', '(Set NULL)', '—', '(Revert cell)', 'Revert row', '—', 'Unstage delete'],
    },
  ])('$state', ({ state, want }) => expect(shown(loadedRowMenu(state, actions))).toEqual(want));

  it("offers a new row's cell DEFAULT and the row's removal", () => {
    expect(shown(insertRowMenu({ edit: noop, setNull: noop, setDefault: noop, remove: noop }))).toEqual(['Edit cell', 'Set NULL', 'Set DEFAULT', '—', 'Remove row']);
  });
});
