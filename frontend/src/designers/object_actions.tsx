// The object actions of the schema browser that need no designer: drops go straight to the
// apply dialog; a refresh asks only whether to refresh concurrently.

import { useState } from 'react';
import { Modal } from '../ui';
import { applyAction, applyBuilt } from './apply_built';
import { buildDropFunction, isProcedure } from './function_sql';
import { showDialog } from './host';
import { buildDropSequence } from './sequence_sql';
import { buildDropType } from './type_sql';
import { buildDropView, buildRefreshMatview, concurrentRefreshCaveat, viewKindName } from './view_sql';

export function openDropView({ schema = 'public', name, materialized }: { schema?: string; name: string; materialized: boolean }): Promise<boolean> {
  return applyAction(buildDropView(schema, name, materialized), { title: `Drop ${viewKindName(materialized)} ${schema}.${name}`, affected: { schema, name } });
}

// Drops a function or, for the kind "p" / "procedure", a procedure.
export function openDropFunction({ schema = 'public', name, identityArgs, kind }: { schema?: string; name: string; identityArgs: string; kind: string }): Promise<boolean> {
  const what = isProcedure(kind) ? 'procedure' : 'function';
  return applyAction(buildDropFunction(schema, name, identityArgs, kind), { title: `Drop ${what} ${schema}.${name}`, affected: { schema, name } });
}

export function openDropSequence({ schema = 'public', name }: { schema?: string; name: string }): Promise<boolean> {
  return applyAction(buildDropSequence(schema, name), { title: `Drop sequence ${schema}.${name}`, affected: { schema, name } });
}

export function openDropType({ schema = 'public', name }: { schema?: string; name: string }): Promise<boolean> {
  return applyAction(buildDropType(schema, name), { title: `Drop type ${schema}.${name}`, affected: { schema, name } });
}

export function openRefreshMatview({ schema = 'public', name }: { schema?: string; name: string }): void {
  showDialog((close) => <RefreshDialog schema={schema} name={name} onClose={close} />);
}

function RefreshDialog({ schema, name, onClose }: { schema: string; name: string; onClose: () => void }) {
  const [concurrently, setConcurrently] = useState(false);
  const title = `Refresh ${schema}.${name}`;
  const refresh = () => {
    onClose();
    // the dialog has shown the warning already
    void applyBuilt(buildRefreshMatview(schema, name, concurrently), { title });
  };
  return (
    <Modal label={title} className="q-designer" onCancel={onClose}>
      <h2 className="q-dialog-title">{title}</h2>
      <p className="q-hint">Rebuild the materialized view's stored data from its query.</p>
      <label className="q-check">
        <input type="checkbox" data-autofocus checked={concurrently} onChange={(e) => setConcurrently(e.target.checked)} />
        Concurrently (no read lock; requires a UNIQUE index)
      </label>
      {concurrently && (
        <p className="q-caveat" role="note">
          {'⚠ '}
          {concurrentRefreshCaveat}
        </p>
      )}
      <div className="q-actions">
        <button type="button" className="q-button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="q-button q-button-primary" onClick={refresh}>
          Refresh
        </button>
      </div>
    </Modal>
  );
}
