// The table designer: a dialog that creates a table, or changes the columns of one, and runs
// the statements it builds through the apply dialog on the connection that was active when it
// opened. It closes itself only once the changes were applied.

import { useRef, useState } from 'react';
import { shellStore } from '../app';
import { SchemaService } from '../bridge';
import { DiscardGuard, Modal, toast } from '../ui';
import { failureText, openApplyDialog } from './ApplyDialog';
import { Caveats } from './Caveats';
import { ColumnGrid, gridRow, type GridRow } from './ColumnGrid';
import { showDialog } from './host';
import { buildAlterTable, buildCreateTable, rowsFromColumns, type LoadedColumn } from './table_sql';
import './table_designer.css';
import { RunButtons } from './designer_parts';

export interface TableDesignerRequest {
  mode: 'create' | 'alter';
  // "public" when empty
  schema: string;
  // the table to alter
  table?: string;
  // Takes the statements instead of the apply dialog; the designer then closes.
  collect?: (statements: string[]) => void;
}

// Opens the designer. Alter mode loads the table's columns first; a failure is toasted and
// opens nothing.
export function openTableDesigner(request: TableDesignerRequest): void {
  const schema = request.schema || 'public';
  const connId = shellStore.get().activeId;
  const open = (loaded: LoadedColumn[] | null, table: string) =>
    showDialog((close) => <TableDesigner schema={schema} table={table} loaded={loaded} connId={connId} collect={request.collect} close={close} />);
  if (request.mode === 'create') {
    open(null, '');
    return;
  }
  const table = request.table ?? '';
  if (table === '') {
    toast('Select a table first');
    return;
  }
  SchemaService.GetTableColumns(schema, table).then(
    (columns) => open(columns ?? [], table),
    (err: unknown) => toast(`Could not load columns: ${failureText(err)}`),
  );
}

interface Props {
  schema: string;
  table: string;
  // the table's columns when altering; null when creating
  loaded: LoadedColumn[] | null;
  connId: string;
  collect?: (statements: string[]) => void;
  close: () => void;
}

// What the user entered, compared without the rows' keys.
const entered = (schema: string, name: string, rows: readonly GridRow[]) => JSON.stringify([schema, name, rows.map(({ key: _, ...r }) => r)]);

function TableDesigner({ schema, table, loaded, connId, collect, close }: Props) {
  const creating = loaded === null;
  const [schemaField, setSchemaField] = useState(schema);
  const [nameField, setNameField] = useState('');
  const [rows, setRows] = useState<GridRow[]>(() => (loaded ? rowsFromColumns(loaded).map(gridRow) : [gridRow()]));
  const [start] = useState(() => entered(schema, '', rows));
  const [warnings, setWarnings] = useState<{ error?: string; caveats: string[] }>({ caveats: [] });
  const applying = useRef(false);

  const previewAndRun = async () => {
    if (applying.current) return;
    const target = creating ? { schema: schemaField.trim() || 'public', name: nameField.trim() } : { schema, name: table };
    const b = loaded === null ? buildCreateTable(target.schema, target.name, rows) : buildAlterTable(schema, table, loaded, rows);
    if (!b.ok) {
      setWarnings({ error: b.error, caveats: [] });
      return;
    }
    setWarnings({ caveats: b.caveats });
    if (b.statements.length === 0) {
      toast('No changes to apply');
      return;
    }
    if (collect) {
      collect(b.statements);
      close();
      return;
    }
    applying.current = true;
    try {
      const title = `${creating ? 'Create' : 'Alter'} ${target.schema}.${target.name}`;
      if (await openApplyDialog({ title, statements: b.statements, affected: target, connId })) close();
    } finally {
      applying.current = false;
    }
  };

  const title = creating ? 'New table' : `Alter table ${schema}.${table}`;
  return (
    <Modal label={title} className="q-table-designer" onCancel={close}>
      <DiscardGuard dirty={entered(schemaField, nameField, rows) !== start} />
      <h2 className="q-dialog-title">{title}</h2>
      {creating && (
        <div className="q-field-row">
          <label className="q-field">
            <span className="q-field-label">Schema</span>
            <input className="q-input" value={schemaField} spellCheck={false} onChange={(e) => setSchemaField(e.target.value)} />
          </label>
          <label className="q-field">
            <span className="q-field-label">Name</span>
            <input className="q-input" data-autofocus placeholder="table_name" value={nameField} spellCheck={false} onChange={(e) => setNameField(e.target.value)} />
          </label>
        </div>
      )}
      <div className="q-design-scroll">
        <ColumnGrid rows={rows} showPK={creating} onChange={setRows} />
      </div>
      <Caveats error={warnings.error} caveats={warnings.caveats} />
      <RunButtons onCancel={close} onRun={() => void previewAndRun()} />
    </Modal>
  );
}
