// The context menus of the table data grid.

import type { MenuEntry } from '../ui';

export interface LoadedRowState {
  editable: boolean;
  deleted: boolean;
  cellEdited: boolean;
  rowEdited: boolean;
}

export interface LoadedRowActions {
  edit: () => void;
  setNull: () => void;
  revertCell: () => void;
  revertRow: () => void;
  remove: () => void;
  unstageDelete: () => void;
}

// A loaded row's cell: "Editing disabled" alone when the table cannot be edited; otherwise
// edit, NULL, the reverts and delete (or unstage delete). A row staged for deletion is not
// edited; "Revert row" also takes back its delete.
export function loadedRowMenu(s: LoadedRowState, a: LoadedRowActions): MenuEntry[] {
  if (!s.editable) return [{ label: 'Editing disabled', action: () => {}, disabled: true }];
  return [
    { label: 'Edit cell', action: a.edit, disabled: s.deleted },
    { label: 'Set NULL', action: a.setNull, disabled: s.deleted },
    'separator',
    { label: 'Revert cell', action: a.revertCell, disabled: !s.cellEdited },
    { label: 'Revert row', action: a.revertRow, disabled: !s.rowEdited && !s.deleted },
    'separator',
    s.deleted ? { label: 'Unstage delete', action: a.unstageDelete } : { label: 'Delete row', action: a.remove },
  ];
}

export interface InsertRowActions {
  edit: () => void;
  setNull: () => void;
  setDefault: () => void;
  remove: () => void;
}

export function insertRowMenu(a: InsertRowActions): MenuEntry[] {
  return [
    { label: 'Edit cell', action: a.edit },
    { label: 'Set NULL', action: a.setNull },
    { label: 'Set DEFAULT', action: a.setDefault },
    'separator',
    { label: 'Remove row', action: a.remove },
  ];
}
