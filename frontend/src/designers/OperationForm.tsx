// The constraints editor's "Add" form: a kind of constraint or index with its fields, and
// "Add to changes", which queues the operation only once it can be built (else its message is
// shown). The fields are cleared after each queued operation; Enter in a field queues nothing.

import { useState } from 'react';
import { DiscardGuard } from '../ui';
import { buildOperation, indexMethods, referentialActions, type Operation, type OperationKind } from './constraints_sql';

type AddKind = Extract<OperationKind, 'addPk' | 'addFk' | 'addUnique' | 'addCheck' | 'createIndex'>;

const kinds: [AddKind, string][] = [
  ['addPk', 'Primary key'],
  ['addFk', 'Foreign key'],
  ['addUnique', 'Unique'],
  ['addCheck', 'Check'],
  ['createIndex', 'Index'],
];

interface Fields {
  name: string;
  columns: string[];
  refSchema: string;
  refTable: string;
  refColumns: string;
  onDelete: string;
  onUpdate: string;
  expression: string;
  method: string;
  unique: boolean;
  where: string;
}

const blankFields = (schema: string): Fields => ({
  name: '',
  columns: [],
  refSchema: schema,
  refTable: '',
  refColumns: '',
  onDelete: 'NO ACTION',
  onUpdate: 'NO ACTION',
  expression: '',
  method: 'btree',
  unique: false,
  where: '',
});

// The operation the fields describe for a kind; the columns in the table's order.
function operationOf(kind: AddKind, f: Fields, tableColumns: readonly string[]): Operation {
  const columns = tableColumns.filter((c) => f.columns.includes(c));
  switch (kind) {
    case 'addFk':
      return { kind, name: f.name, columns, refSchema: f.refSchema, refTable: f.refTable, refColumns: f.refColumns.split(','), onDelete: f.onDelete, onUpdate: f.onUpdate };
    case 'addCheck':
      return { kind, name: f.name, expression: f.expression };
    case 'createIndex':
      return { kind, name: f.name, columns, method: f.method, unique: f.unique, where: f.where };
    default:
      return { kind, name: f.name, columns };
  }
}

interface Props {
  schema: string;
  table: string;
  columns: readonly string[];
  onAdd: (op: Operation) => void;
}

export function OperationForm({ schema, table, columns, onAdd }: Props) {
  const [kind, setKind] = useState<AddKind>('addPk');
  const [fields, setFields] = useState(() => blankFields(schema));
  const [error, setError] = useState('');
  const set = (patch: Partial<Fields>) => setFields({ ...fields, ...patch });
  const dirty = JSON.stringify(fields) !== JSON.stringify(blankFields(schema));

  const add = () => {
    const op = operationOf(kind, fields, columns);
    const b = buildOperation(schema, table, op);
    if (!b.ok) {
      setError(b.error);
      return;
    }
    setError('');
    onAdd(op);
    setFields(blankFields(schema));
  };

  const text = (label: string, key: 'name' | 'refSchema' | 'refTable' | 'refColumns' | 'expression' | 'where', placeholder?: string) => (
    <label className="q-field">
      <span className="q-field-label">{label}</span>
      <input className="q-input" placeholder={placeholder} value={fields[key]} spellCheck={false} autoComplete="off" onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );
  const choice = (label: string, key: 'onDelete' | 'onUpdate' | 'method', options: readonly string[]) => (
    <label className="q-field">
      <span className="q-field-label">{label}</span>
      <select className="q-input" value={fields[key]} onChange={(e) => set({ [key]: e.target.value })}>
        {options.map((o) => (
          <option key={o}>{o}</option>
        ))}
      </select>
    </label>
  );
  const toggle = (c: string, on: boolean) => set({ columns: on ? [...fields.columns, c] : fields.columns.filter((x) => x !== c) });
  const columnChecks = (legend: string) => (
    <fieldset className="q-design-columns">
      <legend className="q-field-label">{legend}</legend>
      {columns.length === 0 && <span className="q-muted">No columns</span>}
      {columns.map((c) => (
        <label key={c} className="q-check">
          <input type="checkbox" checked={fields.columns.includes(c)} onChange={(e) => toggle(c, e.target.checked)} />
          <span>{c}</span>
        </label>
      ))}
    </fieldset>
  );

  return (
    <div className="q-design-add">
      <DiscardGuard dirty={dirty} />
      <label className="q-field">
        <span className="q-field-label">Kind</span>
        <select className="q-input" data-autofocus value={kind} onChange={(e) => setKind(e.target.value as AddKind)}>
          {kinds.map(([k, label]) => (
            <option key={k} value={k}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {kind === 'createIndex' ? text('Index name', 'name', 'name (optional)') : text('Constraint name', 'name', 'name (optional — PG auto-names)')}
      {kind === 'createIndex' && choice('Method', 'method', indexMethods)}
      {kind !== 'addCheck' && columnChecks(kind === 'addFk' ? 'Local columns' : 'Columns')}
      {kind === 'addFk' && (
        <>
          <div className="q-field-row">
            {text('Referenced schema', 'refSchema')}
            {text('Referenced table', 'refTable', 'table')}
          </div>
          {text('Referenced columns', 'refColumns', 'id, … (comma-separated)')}
          <div className="q-field-row">
            {choice('ON DELETE', 'onDelete', referentialActions)}
            {choice('ON UPDATE', 'onUpdate', referentialActions)}
          </div>
        </>
      )}
      {kind === 'addCheck' && text('Expression', 'expression', 'e.g. age >= 0')}
      {kind === 'createIndex' && (
        <>
          <label className="q-check">
            <input type="checkbox" checked={fields.unique} onChange={(e) => set({ unique: e.target.checked })} />
            <span>Unique</span>
          </label>
          {text('WHERE (partial, optional)', 'where', 'e.g. active')}
        </>
      )}
      {error && (
        <p className="q-caveat-error" role="alert">
          {error}
        </p>
      )}
      <button type="button" className="q-button" onClick={add}>
        Add to changes
      </button>
    </div>
  );
}
