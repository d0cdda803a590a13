// The constraints and indexes editor: lists a table's constraints and indexes, queues drops and
// additions as pending changes, and runs them all through the apply dialog on the connection
// that was active when it opened. It closes itself only once the changes were applied.

import { useRef, useState } from 'react';
import { shellStore } from '../app';
import { SchemaService, type ConstraintInfo, type IndexInfo } from '../bridge';
import { DiscardGuard, Modal, toast } from '../ui';
import { failureText, openApplyDialog } from './ApplyDialog';
import { Caveats } from './Caveats';
import { buildOperations, describeOperation, type Operation } from './constraints_sql';
import { showDialog } from './host';
import { OperationForm } from './OperationForm';
import './table_designer.css';
import { RunButtons } from './designer_parts';

// Opens the editor for schema.table ("public" when the schema is empty) once the table's
// columns, constraints and indexes are loaded; a failure is toasted and opens nothing.
export function openConstraintsEditor(request: { schema: string; table: string }): void {
  const schema = request.schema || 'public';
  const { table } = request;
  if (!table) {
    toast('Select a table first');
    return;
  }
  const connId = shellStore.get().activeId;
  Promise.all([SchemaService.GetTableColumns(schema, table), SchemaService.GetTableConstraints(schema, table), SchemaService.GetTableIndexes(schema, table)]).then(
    ([columns, constraints, indexes]) =>
      showDialog((close) => (
        <ConstraintsEditor
          schema={schema}
          table={table}
          columns={(columns ?? []).map((c) => c.name)}
          constraints={constraints ?? []}
          indexes={indexes ?? []}
          connId={connId}
          close={close}
        />
      )),
    (err: unknown) => toast(`Could not load table metadata: ${failureText(err)}`),
  );
}

const constraintKinds: Record<string, string> = { p: 'Primary key', u: 'Unique', f: 'Foreign key', c: 'Check', x: 'Exclude' };

interface Props {
  schema: string;
  table: string;
  columns: string[];
  constraints: ConstraintInfo[];
  indexes: IndexInfo[];
  connId: string;
  close: () => void;
}

let nextKey = 1;

function ConstraintsEditor({ schema, table, columns, constraints, indexes, connId, close }: Props) {
  const [pending, setPending] = useState<{ key: number; op: Operation }[]>([]);
  const [warnings, setWarnings] = useState<{ error?: string; caveats: string[] }>({ caveats: [] });
  const applying = useRef(false);
  const title = `Constraints & indexes — ${schema}.${table}`;
  const dropped = (kind: 'dropConstraint' | 'dropIndex', name: string) => pending.some((p) => p.op.kind === kind && p.op.name === name);
  const queue = (op: Operation) => setPending((list) => [...list, { key: nextKey++, op }]);

  const previewAndRun = async () => {
    if (applying.current) return;
    if (pending.length === 0) {
      toast('No changes to apply');
      return;
    }
    const b = buildOperations(schema, table, pending.map((p) => p.op));
    if (!b.ok) {
      setWarnings({ error: b.error, caveats: [] });
      return;
    }
    setWarnings({ caveats: b.caveats });
    applying.current = true;
    try {
      if (await openApplyDialog({ title, statements: b.statements, affected: { schema, name: table }, connId })) close();
    } finally {
      applying.current = false;
    }
  };

  const item = (badges: string[], name: string, definition: string, kind: 'dropConstraint' | 'dropIndex') => {
    const gone = dropped(kind, name);
    const what = kind === 'dropConstraint' ? 'constraint' : 'index';
    return (
      <li key={name} className={gone ? 'q-design-item q-dropped' : 'q-design-item'}>
        {badges.map((b) => (
          <span key={b} className="q-badge">
            {b}
          </span>
        ))}
        <span className="q-design-name" title={definition}>
          {name}
        </span>
        {gone ? (
          <span className="q-badge">dropped</span>
        ) : (
          <button type="button" className="q-icon-button" aria-label={`Drop ${what} ${name}`} onClick={() => queue({ kind, name })}>
            Drop
          </button>
        )}
      </li>
    );
  };

  return (
    <Modal label={title} className="q-table-designer" onCancel={close}>
      <DiscardGuard dirty={pending.length > 0} />
      <h2 className="q-dialog-title">{title}</h2>
      <div className="q-design-lists">
        <section aria-label="Constraints">
          <h3 className="q-design-heading">Constraints</h3>
          {constraints.length === 0 ? (
            <p className="q-muted">None</p>
          ) : (
            <ul className="q-design-list">{constraints.map((c) => item([constraintKinds[c.type] ?? c.type], c.name, c.definition, 'dropConstraint'))}</ul>
          )}
        </section>
        <section aria-label="Indexes">
          <h3 className="q-design-heading">Indexes</h3>
          {indexes.length === 0 ? (
            <p className="q-muted">None</p>
          ) : (
            <ul className="q-design-list">{indexes.map((i) => item(i.isUnique ? ['Unique'] : [], i.name, i.definition, 'dropIndex'))}</ul>
          )}
        </section>
      </div>
      <section aria-label="Add">
        <h3 className="q-design-heading">Add</h3>
        <OperationForm schema={schema} table={table} columns={columns} onAdd={queue} />
      </section>
      <section aria-label="Pending changes">
        <h3 className="q-design-heading">Pending changes</h3>
        {pending.length === 0 ? (
          <p className="q-muted">No changes yet</p>
        ) : (
          <ol className="q-design-list">
            {pending.map((p, i) => (
              <li key={p.key} className="q-design-item">
                <span className="q-design-name">{describeOperation(p.op)}</span>
                <button
                  type="button"
                  className="q-icon-button"
                  title="Remove"
                  aria-label={`Remove change ${i + 1}`}
                  onClick={() => setPending((list) => list.filter((x) => x.key !== p.key))}
                >
                  ✕
                </button>
              </li>
            ))}
          </ol>
        )}
      </section>
      <Caveats error={warnings.error} caveats={warnings.caveats} />
      <RunButtons onCancel={close} onRun={() => void previewAndRun()} />
    </Modal>
  );
}
