// The view designer: creates a view or materialized view from a SELECT query, or changes a
// loaded one (see buildView for how each change is made).

import { useState } from 'react';
import { SchemaService } from '../bridge';
import { DiscardGuard, Modal, toast } from '../ui';
import { failureText } from './ApplyDialog';
import { applyBuilt } from './apply_built';
import { Caveats } from './Caveats';
import { RunButtons, TargetFields } from './designer_parts';
import { showDialog } from './host';
import { SqlField } from './SqlField';
import { buildView, viewKindName, type LoadedView } from './view_sql';

export interface ViewDesignerOptions {
  mode: 'create' | 'alter';
  schema?: string;
  name?: string;
  materialized?: boolean;
}

// Opens the designer; in alter mode after loading the view (a failure is toasted and opens
// nothing).
export async function openViewDesigner({ mode, schema = 'public', name = '', materialized = false }: ViewDesignerOptions): Promise<void> {
  if (mode === 'create') {
    showDialog((close) => <ViewDesigner schema={schema} name="" materialized={materialized} definition={'SELECT\n'} onClose={close} />);
    return;
  }
  let loaded: LoadedView;
  try {
    const def = await SchemaService.GetViewDefinition(schema, name);
    const indexes = def.isMaterialized ? ((await SchemaService.GetTableIndexes(schema, name)) ?? []) : [];
    loaded = { materialized: def.isMaterialized, definition: def.definition, indexes, grants: def.grants ?? [] };
  } catch (err) {
    toast(`Could not load view definition: ${failureText(err)}`);
    return;
  }
  showDialog((close) => <ViewDesigner schema={schema} name={name} materialized={loaded.materialized} definition={loaded.definition} loaded={loaded} onClose={close} />);
}

interface Props {
  schema: string;
  name: string;
  materialized: boolean;
  definition: string;
  loaded?: LoadedView;
  onClose: () => void;
}

function ViewDesigner(p: Props) {
  const [schema, setSchema] = useState(p.schema);
  const [name, setName] = useState(p.name);
  const [materialized, setMaterialized] = useState(p.materialized);
  const [definition, setDefinition] = useState(p.definition);
  const [error, setError] = useState('');
  const [caveats, setCaveats] = useState<string[]>([]);
  const alter = p.loaded !== undefined;
  const title = alter ? `Alter ${viewKindName(p.materialized)} ${p.schema}.${p.name}` : 'New view';
  const dirty = schema !== p.schema || name !== p.name || materialized !== p.materialized || definition !== p.definition;

  const run = async () => {
    const target = alter ? { schema: p.schema, name: p.name } : { schema: schema.trim() || 'public', name: name.trim() };
    const b = buildView({ ...target, definition, materialized, loaded: p.loaded });
    setError(b.ok ? '' : b.error);
    setCaveats(b.ok ? b.caveats : []);
    const applied = await applyBuilt(b, { title: `${alter ? 'Alter' : 'Create'} ${target.schema}.${target.name}`, affected: target }, () => {});
    if (applied) p.onClose();
  };

  return (
    <Modal label={title} className="q-designer" onCancel={p.onClose}>
      <DiscardGuard dirty={dirty} />
      <h2 className="q-dialog-title">{title}</h2>
      {!alter && (
        <TargetFields schema={schema} name={name} placeholder="view_name" onSchema={setSchema} onName={setName} />
      )}
      <label className="q-check">
        <input type="checkbox" checked={materialized} onChange={(e) => setMaterialized(e.target.checked)} />
        Materialized view
      </label>
      <SqlField label="Definition (SELECT query)" initial={p.definition} onChange={setDefinition} />
      <Caveats error={error} caveats={caveats} />
      <RunButtons onCancel={p.onClose} onRun={() => void run()} />
    </Modal>
  );
}
