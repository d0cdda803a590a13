// The sequence designer: a new sequence, or the changes to a loaded one. Numbers are kept as
// the typed text (exact up to the int8 limits).

import { useState } from 'react';
import { SchemaService, type SequenceDetail } from '../bridge';
import { DiscardGuard, Modal, toast } from '../ui';
import { failureText } from './ApplyDialog';
import { applyBuilt } from './apply_built';
import { Caveats } from './Caveats';
import { RunButtons, TargetFields } from './designer_parts';
import { showDialog } from './host';
import { buildSequence, sequenceForm, sequenceTypes, type SequenceForm } from './sequence_sql';

export interface SequenceDesignerOptions {
  mode: 'create' | 'alter';
  schema?: string;
  name?: string;
}

const newForm: SequenceForm = { dataType: 'int8', start: '', increment: '', minValue: '', maxValue: '', cycle: false, ownedBy: '' };

export async function openSequenceDesigner({ mode, schema = 'public', name = '' }: SequenceDesignerOptions): Promise<void> {
  if (mode === 'create') {
    showDialog((close) => <SequenceDesigner schema={schema} name="" onClose={close} />);
    return;
  }
  let loaded: SequenceDetail;
  try {
    loaded = await SchemaService.GetSequenceDetail(schema, name);
  } catch (err) {
    toast(`Could not load sequence: ${failureText(err)}`);
    return;
  }
  showDialog((close) => <SequenceDesigner schema={schema} name={name} loaded={loaded} onClose={close} />);
}

const numberFields = [
  ['start', 'Start'],
  ['increment', 'Increment'],
  ['minValue', 'Min value'],
  ['maxValue', 'Max value'],
] as const;

function SequenceDesigner(p: { schema: string; name: string; loaded?: SequenceDetail; onClose: () => void }) {
  const [initial] = useState(() => (p.loaded ? sequenceForm(p.loaded) : newForm));
  const [form, setForm] = useState(initial);
  const [schema, setSchema] = useState(p.schema);
  const [name, setName] = useState(p.name);
  const [error, setError] = useState('');
  const alter = p.loaded !== undefined;
  const title = alter ? `Alter sequence ${p.schema}.${p.name}` : 'New sequence';
  const dirty = schema !== p.schema || name !== p.name || (Object.keys(form) as (keyof SequenceForm)[]).some((k) => form[k] !== initial[k]);
  const set = (change: Partial<SequenceForm>) => setForm({ ...form, ...change });

  const run = async () => {
    const target = alter ? { schema: p.schema, name: p.name } : { schema: schema.trim() || 'public', name: name.trim() };
    const b = buildSequence({ ...target, form, loaded: p.loaded });
    setError(b.ok ? '' : b.error);
    if (await applyBuilt(b, { title: `${alter ? 'Alter' : 'Create'} ${target.schema}.${target.name}`, affected: target }, () => {})) p.onClose();
  };

  return (
    <Modal label={title} className="q-designer" onCancel={p.onClose}>
      <DiscardGuard dirty={dirty} />
      <h2 className="q-dialog-title">{title}</h2>
      {!alter && (
        <TargetFields schema={schema} name={name} onSchema={setSchema} onName={setName} />
      )}
      <label className="q-field">
        <span className="q-field-label">Data type</span>
        <select className="q-input" value={form.dataType} onChange={(e) => set({ dataType: e.target.value })}>
          {!(sequenceTypes as readonly string[]).includes(form.dataType) && <option value={form.dataType}>{form.dataType}</option>}
          {sequenceTypes.map((t) => (
            <option key={t}>{t}</option>
          ))}
        </select>
      </label>
      <div className="q-field-row">
        {numberFields.map(([key, label]) => (
          <label className="q-field" key={key}>
            <span className="q-field-label">{label}</span>
            <input className="q-input" inputMode="numeric" placeholder="—" value={form[key]} onChange={(e) => set({ [key]: e.target.value })} />
          </label>
        ))}
      </div>
      <label className="q-check">
        <input type="checkbox" checked={form.cycle} onChange={(e) => set({ cycle: e.target.checked })} />
        Cycle
      </label>
      <label className="q-field">
        <span className="q-field-label">Owned by (schema.table.column, optional)</span>
        <input className="q-input" value={form.ownedBy} onChange={(e) => set({ ownedBy: e.target.value })} />
      </label>
      <Caveats error={error} caveats={[]} />
      <RunButtons onCancel={p.onClose} onRun={() => void run()} />
    </Modal>
  );
}
