// The schema browser's context menus: for each node, its entries in order and the page event
// each one sends. Actions whose views do not exist yet (the ER view) are left out until they do.

import { offered } from '../bridge';
import { emitPageEvent } from '../ui';
import type { TreeNode } from './tree_model';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:object-selected': true;
    'quorvel:view-ddl': true;
    'quorvel:design-table': true;
    'quorvel:edit-constraints': true;
    'quorvel:design-view': true;
    'quorvel:drop-view': true;
    'quorvel:refresh-matview': true;
    'quorvel:design-function': true;
    'quorvel:drop-function': true;
    'quorvel:design-sequence': true;
    'quorvel:drop-sequence': true;
    'quorvel:design-type': true;
    'quorvel:add-enum-value': true;
    'quorvel:drop-type': true;
    'quorvel:export-table': true;
  }
}

export interface TreeMenuEntry {
  label: string;
  send: () => void;
}

// Opens a table's data (a click on the node, "View Data"); false when the node is no table or
// table data cannot be shown yet.
export function openTableData(node: TreeNode): boolean {
  if (node.type !== 'table' || !offered('TableService')) return false;
  const name = typeof node.metadata?.name === 'string' ? node.metadata.name : node.label;
  emitPageEvent('quorvel:object-selected', { type: 'table', schema: node.schema, name });
  return true;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

// The node's menu entries in display order; empty for nodes without a menu.
export function menuFor(node: TreeNode): TreeMenuEntry[] {
  const { schema } = node;
  const meta = node.metadata ?? {};
  const name = typeof meta.name === 'string' ? meta.name : node.label;
  const ddl = (type: string): TreeMenuEntry => ({ label: 'View DDL', send: () => emitPageEvent('quorvel:view-ddl', { type, schema, name, metadata: meta }) });
  switch (node.type) {
    case 'folder':
      switch (node.folder) {
        case 'tables':
          return [{ label: 'New table…', send: () => emitPageEvent('quorvel:design-table', { mode: 'create', schema }) }];
        case 'views':
          return [{ label: 'New view…', send: () => emitPageEvent('quorvel:design-view', { mode: 'create', schema }) }];
        case 'functions':
          return [{ label: 'New function…', send: () => emitPageEvent('quorvel:design-function', { mode: 'create', schema }) }];
        case 'sequences':
          return [{ label: 'New sequence…', send: () => emitPageEvent('quorvel:design-sequence', { mode: 'create', schema }) }];
        default:
          return [{ label: 'New type…', send: () => emitPageEvent('quorvel:design-type', { schema }) }];
      }
    case 'table':
      return [
        ...(offered('TableService') ? [{ label: 'View Data', send: () => void openTableData(node) }] : []),
        ddl('table'),
        { label: 'Design table…', send: () => emitPageEvent('quorvel:design-table', { mode: 'alter', schema, table: name }) },
        { label: 'Constraints & indexes…', send: () => emitPageEvent('quorvel:edit-constraints', { schema, table: name }) },
        ...(offered('ExportService') ? [{ label: 'Export table…', send: () => emitPageEvent('quorvel:export-table', { schema, name }) }] : []),
      ];
    case 'view': {
      const materialized = meta.is_materialized === true;
      return [
        ddl(materialized ? 'matview' : 'view'),
        { label: 'Edit definition…', send: () => emitPageEvent('quorvel:design-view', { mode: 'alter', schema, name, materialized }) },
        ...(materialized ? [{ label: 'Refresh…', send: () => emitPageEvent('quorvel:refresh-matview', { schema, name }) }] : []),
        { label: materialized ? 'Drop materialized view…' : 'Drop view…', send: () => emitPageEvent('quorvel:drop-view', { schema, name, materialized }) },
      ];
    }
    case 'function': {
      const kind = text(meta.kind) || 'function';
      const identityArgs = text(meta.identity_args);
      const word = kind === 'procedure' ? 'procedure' : 'function';
      return [
        ddl('function'),
        { label: `Edit ${word}…`, send: () => emitPageEvent('quorvel:design-function', { mode: 'alter', schema, name, identityArgs, kind }) },
        { label: `Drop ${word}…`, send: () => emitPageEvent('quorvel:drop-function', { schema, name, identityArgs, kind }) },
      ];
    }
    case 'sequence':
      return [
        ddl('sequence'),
        { label: 'Alter sequence…', send: () => emitPageEvent('quorvel:design-sequence', { mode: 'alter', schema, name }) },
        { label: 'Drop sequence…', send: () => emitPageEvent('quorvel:drop-sequence', { schema, name }) },
      ];
    case 'type':
      return [...(meta.kind === 'enum' ? [{ label: 'Add value…', send: () => emitPageEvent('quorvel:add-enum-value', { schema, name }) }] : []), { label: 'Drop type…', send: () => emitPageEvent('quorvel:drop-type', { schema, name }) }];
    default:
      return [];
  }
}
