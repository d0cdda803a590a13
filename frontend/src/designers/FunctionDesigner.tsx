// The function designer: a new function or procedure from a form, or the full definition of an
// existing one edited as text (it runs as CREATE OR REPLACE).

import { useState } from 'react';
import { SchemaService } from '../bridge';
import { DiscardGuard, Modal, toast } from '../ui';
import { failureText } from './ApplyDialog';
import { applyBuilt } from './apply_built';
import { Caveats } from './Caveats';
import { RunButtons, TargetFields } from './designer_parts';
import { buildFunction, buildFunctionDefinition, isProcedure, type FunctionArg } from './function_sql';
import { showDialog } from './host';
import { SqlField } from './SqlField';

export interface FunctionDesignerOptions {
  mode: 'create' | 'alter';
  schema?: string;
  name?: string;
  identityArgs?: string;
  kind?: string;
}

const startBody = 'BEGIN\n    -- function body\nEND;';
const languages = ['plpgsql', 'sql', 'plpython3u', 'plperl', 'c'];

export async function openFunctionDesigner({ mode, schema = 'public', name = '', identityArgs = '', kind }: FunctionDesignerOptions): Promise<void> {
  if (mode === 'create') {
    showDialog((close) => <NewFunction schema={schema} onClose={close} />);
    return;
  }
  let ddl: string;
  try {
    ddl = (await SchemaService.GetFunctionDDL(schema, name, identityArgs)) ?? '';
  } catch (err) {
    toast(`Could not load function definition: ${failureText(err)}`);
    return;
  }
  const what = isProcedure(kind) ? 'procedure' : 'function';
  showDialog((close) => <EditFunction schema={schema} name={name} what={what} ddl={ddl} onClose={close} />);
}

interface Row extends FunctionArg {
  id: number;
}

let nextRow = 1;
const emptyRow = (): Row => ({ id: nextRow++, name: '', type: '' });

function NewFunction({ schema: initialSchema, onClose }: { schema: string; onClose: () => void }) {
  const [schema, setSchema] = useState(initialSchema);
  const [name, setName] = useState('');
  const [procedure, setProcedure] = useState(false);
  const [language, setLanguage] = useState('plpgsql');
  const [returns, setReturns] = useState('');
  const [volatility, setVolatility] = useState('');
  const [securityDefiner, setSecurityDefiner] = useState(false);
  const [args, setArgs] = useState<Row[]>(() => [emptyRow()]);
  const [body, setBody] = useState(startBody);
  const [error, setError] = useState('');
  const [caveats, setCaveats] = useState<string[]>([]);
  const dirty =
    schema !== initialSchema || name !== '' || procedure || language !== 'plpgsql' || returns !== '' || volatility !== '' || securityDefiner || body !== startBody || args.some((a) => a.name !== '' || a.type !== '');
  const setArg = (id: number, change: Partial<FunctionArg>) => setArgs(args.map((a) => (a.id === id ? { ...a, ...change } : a)));
  const removeArg = (id: number) => {
    const rest = args.filter((a) => a.id !== id);
    setArgs(rest.length > 0 ? rest : [emptyRow()]);
  };

  const run = async () => {
    const b = buildFunction({ schema: schema.trim() || 'public', name, procedure, language, returns, volatility, securityDefiner, args, body });
    setError(b.ok ? '' : b.error);
    setCaveats(b.ok ? b.caveats : []);
    if (await applyBuilt(b, { title: 'Create function', affected: { schema: schema.trim() || 'public', name: name.trim() } }, () => {})) onClose();
  };

  return (
    <Modal label="New function / procedure" className="q-designer" onCancel={onClose}>
      <DiscardGuard dirty={dirty} />
      <h2 className="q-dialog-title">New function / procedure</h2>
      <TargetFields schema={schema} name={name} onSchema={setSchema} onName={setName} />
      <label className="q-check">
        <input type="checkbox" checked={procedure} onChange={(e) => setProcedure(e.target.checked)} />
        Procedure
      </label>
      <div className="q-field-row">
        <label className="q-field">
          <span className="q-field-label">Language</span>
          <input className="q-input" list="q-function-languages" value={language} onChange={(e) => setLanguage(e.target.value)} />
          <datalist id="q-function-languages">
            {languages.map((l) => (
              <option key={l} value={l} />
            ))}
          </datalist>
        </label>
        {!procedure && (
          <>
            <label className="q-field">
              <span className="q-field-label">Returns</span>
              <input className="q-input" placeholder="e.g. int (default void)" value={returns} onChange={(e) => setReturns(e.target.value)} />
            </label>
            <label className="q-field">
              <span className="q-field-label">Volatility</span>
              <select className="q-input" value={volatility} onChange={(e) => setVolatility(e.target.value)}>
                <option value="">(default)</option>
                <option>VOLATILE</option>
                <option>STABLE</option>
                <option>IMMUTABLE</option>
              </select>
            </label>
          </>
        )}
      </div>
      <label className="q-check">
        <input type="checkbox" checked={securityDefiner} onChange={(e) => setSecurityDefiner(e.target.checked)} />
        Security definer
      </label>
      <div className="q-field">
        <span className="q-field-label">Arguments</span>
        {args.map((a, i) => (
          <div className="q-field-row" key={a.id}>
            <input className="q-input" aria-label={`Argument ${i + 1} name`} placeholder="name" value={a.name} onChange={(e) => setArg(a.id, { name: e.target.value })} />
            <input className="q-input" aria-label={`Argument ${i + 1} type`} placeholder="type (e.g. int)" value={a.type} onChange={(e) => setArg(a.id, { type: e.target.value })} />
            <button type="button" className="q-icon-button" title="Remove argument" onClick={() => removeArg(a.id)}>
              ✕
            </button>
          </div>
        ))}
        <button type="button" className="q-button" onClick={() => setArgs([...args, emptyRow()])}>
          + Add argument
        </button>
      </div>
      <SqlField label="Body" initial={startBody} onChange={setBody} />
      <Caveats error={error} caveats={caveats} />
      <RunButtons onCancel={onClose} onRun={() => void run()} />
    </Modal>
  );
}

function EditFunction({ schema, name, what, ddl, onClose }: { schema: string; name: string; what: string; ddl: string; onClose: () => void }) {
  const [text, setText] = useState(ddl);
  const [error, setError] = useState('');
  const title = `Alter ${what} ${schema}.${name}`;
  const run = async () => {
    const b = buildFunctionDefinition(text);
    setError(b.ok ? '' : b.error);
    if (await applyBuilt(b, { title: `Alter ${schema}.${name}`, affected: { schema, name } }, () => {})) onClose();
  };
  return (
    <Modal label={title} className="q-designer" onCancel={onClose}>
      <DiscardGuard dirty={text !== ddl} />
      <h2 className="q-dialog-title">{title}</h2>
      <p className="q-hint">Edit the full definition below — it runs as CREATE OR REPLACE.</p>
      <SqlField label="Definition" initial={ddl} onChange={setText} />
      <Caveats error={error} caveats={[]} />
      <RunButtons onCancel={onClose} onRun={() => void run()} />
    </Modal>
  );
}
