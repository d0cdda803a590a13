// The type designer (a new composite or enum type) and the dialog that adds a label to an enum.

import { useState } from 'react';
import { SchemaService } from '../bridge';
import { DiscardGuard, Modal, toast } from '../ui';
import { failureText } from './ApplyDialog';
import { applyBuilt } from './apply_built';
import { Caveats } from './Caveats';
import { RunButtons, TargetFields } from './designer_parts';
import { showDialog } from './host';
import { buildAddEnumValue, buildType, enumCaveat, type TypeField } from './type_sql';

export function openTypeDesigner({ schema = 'public' }: { schema?: string } = {}): void {
  showDialog((close) => <TypeDesigner schema={schema} onClose={close} />);
}

interface Row extends TypeField {
  id: number;
}

let nextRow = 1;
const emptyRow = (): Row => ({ id: nextRow++, name: '', type: '' });

function TypeDesigner({ schema: initialSchema, onClose }: { schema: string; onClose: () => void }) {
  const [schema, setSchema] = useState(initialSchema);
  const [name, setName] = useState('');
  const [kind, setKind] = useState<'composite' | 'enum'>('composite');
  const [fields, setFields] = useState<Row[]>(() => [emptyRow()]);
  const [labels, setLabels] = useState('');
  const [error, setError] = useState('');
  const dirty = schema !== initialSchema || name !== '' || labels !== '' || fields.some((f) => f.name !== '' || f.type !== '');
  const setField = (id: number, change: Partial<TypeField>) => setFields(fields.map((f) => (f.id === id ? { ...f, ...change } : f)));
  const removeField = (id: number) => {
    const rest = fields.filter((f) => f.id !== id);
    setFields(rest.length > 0 ? rest : [emptyRow()]);
  };

  const run = async () => {
    const target = { schema: schema.trim() || 'public', name: name.trim() };
    const b = buildType(kind === 'enum' ? { ...target, kind, labels } : { ...target, kind, fields });
    setError(b.ok ? '' : b.error);
    if (await applyBuilt(b, { title: `Create type ${target.schema}.${target.name}`, affected: target }, () => {})) onClose();
  };

  return (
    <Modal label="New type" className="q-designer" onCancel={onClose}>
      <DiscardGuard dirty={dirty} />
      <h2 className="q-dialog-title">New type</h2>
      <TargetFields schema={schema} name={name} placeholder="type_name" onSchema={setSchema} onName={setName} />
      <label className="q-field">
        <span className="q-field-label">Kind</span>
        <select className="q-input" value={kind} onChange={(e) => setKind(e.target.value === 'enum' ? 'enum' : 'composite')}>
          <option value="composite">Composite</option>
          <option value="enum">Enum</option>
        </select>
      </label>
      {kind === 'composite' ? (
        <div className="q-field">
          <span className="q-field-label">Fields</span>
          {fields.map((f, i) => (
            <div className="q-field-row" key={f.id}>
              <input className="q-input" aria-label={`Field ${i + 1} name`} placeholder="field name" value={f.name} onChange={(e) => setField(f.id, { name: e.target.value })} />
              <input className="q-input" aria-label={`Field ${i + 1} type`} placeholder="type (e.g. text)" value={f.type} onChange={(e) => setField(f.id, { type: e.target.value })} />
              <button type="button" className="q-icon-button" title="Remove field" onClick={() => removeField(f.id)}>
                ✕
              </button>
            </div>
          ))}
          <button type="button" className="q-button" onClick={() => setFields([...fields, emptyRow()])}>
            + Add field
          </button>
        </div>
      ) : (
        <label className="q-field">
          <span className="q-field-label">Labels (one per line)</span>
          <textarea className="q-input" rows={6} value={labels} onChange={(e) => setLabels(e.target.value)} />
        </label>
      )}
      <Caveats error={error} caveats={[]} />
      <RunButtons onCancel={onClose} onRun={() => void run()} />
    </Modal>
  );
}

export async function openAddEnumValue({ schema = 'public', name }: { schema?: string; name: string }): Promise<void> {
  let labels: string[];
  try {
    labels = (await SchemaService.GetEnumLabels(schema, name)) ?? [];
  } catch (err) {
    toast(`Could not load enum labels: ${failureText(err)}`);
    return;
  }
  showDialog((close) => <AddEnumValue schema={schema} name={name} labels={labels} onClose={close} />);
}

function AddEnumValue({ schema, name, labels, onClose }: { schema: string; name: string; labels: string[]; onClose: () => void }) {
  const [value, setValue] = useState('');
  const [position, setPosition] = useState<'end' | 'before' | 'after'>('end');
  const [anchor, setAnchor] = useState('');
  const [error, setError] = useState('');
  const title = `Add value to ${schema}.${name}`;
  const run = async () => {
    const b = buildAddEnumValue(schema, name, value, position, anchor);
    setError(b.ok ? '' : b.error);
    if (await applyBuilt(b, { title, affected: { schema, name } }, () => {})) onClose();
  };
  return (
    <Modal label={title} className="q-designer" onCancel={onClose}>
      <DiscardGuard dirty={value !== ''} />
      <h2 className="q-dialog-title">{title}</h2>
      <p className="q-hint">Current: {labels.length > 0 ? labels.join(', ') : '(none)'}</p>
      <label className="q-field">
        <span className="q-field-label">New value</span>
        <input className="q-input" data-autofocus placeholder="label" value={value} onChange={(e) => setValue(e.target.value)} />
      </label>
      <div className="q-field-row">
        <label className="q-field">
          <span className="q-field-label">Position</span>
          <select className="q-input" value={position} onChange={(e) => setPosition(e.target.value as 'end' | 'before' | 'after')}>
            <option value="end">At the end</option>
            <option value="before">Before…</option>
            <option value="after">After…</option>
          </select>
        </label>
        {position !== 'end' && (
          <label className="q-field">
            <span className="q-field-label">Relative to</span>
            <select className="q-input" value={anchor} onChange={(e) => setAnchor(e.target.value)}>
              <option value="">(at the end)</option>
              {labels.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <Caveats error={error} caveats={[enumCaveat]} />
      <RunButtons onCancel={onClose} onRun={() => void run()} />
    </Modal>
  );
}
