// The array editor of an array cell: one line per element with its position, an input (a
// TRUE/FALSE choice for bool elements), a "NULL" check box and "✕"; "+ Add element"; "Set NULL",
// "Cancel" and "Save", which commits the array literal with every element quoted (an element
// left empty is the empty text, not NULL).

import { useState } from 'react';
import { Modal } from '../ui';
import { quotedArrayLiteral, readArray } from './values';

interface Element {
  id: number;
  text: string;
  isNull: boolean;
}

const numericElements = new Set(['int2', 'int4', 'int8', 'float4', 'float8', 'numeric', 'oid', 'money']);
const isBool = (type: string) => type === 'bool' || type === 'boolean';

// A bool element's choice: "true" for any spelling of true, else "false".
const boolText = (text: string) => (/^(t|true|y|yes|on|1)$/i.test(text.trim()) ? 'true' : 'false');

let nextId = 1;

function startElements(value: unknown, bool: boolean): Element[] {
  if (value === null || value === undefined) return [];
  return readArray(value).map((e) => ({ id: nextId++, text: e === null ? (bool ? 'true' : '') : bool ? boolText(e) : e, isNull: e === null }));
}

interface Props {
  column: string;
  // the element type ("int4" of "int4[]")
  elementType: string;
  value: unknown;
  onCommit: (value: unknown) => void;
  onCancel: () => void;
}

export function ArrayEditor({ column, elementType, value, onCommit, onCancel }: Props) {
  const bool = isBool(elementType);
  const [elements, setElements] = useState(() => startElements(value, bool));
  const change = (id: number, patch: Partial<Element>) => setElements((list) => list.map((e) => (e.id === id ? { ...e, ...patch } : e)));
  const title = `Edit array${column ? ` — ${column}` : ''}`;
  return (
    <Modal label={title} onCancel={onCancel} className="q-td-value-editor">
      <h2 className="q-dialog-title">
        {title} <span className="q-muted">{elementType}[]</span>
      </h2>
      <div className="q-td-array-list">
        {elements.length === 0 && <p className="q-muted">Empty array {'{}'}</p>}
        {elements.map((e, i) => (
          <div key={e.id} className="q-td-array-row">
            <span className="q-td-array-pos">{i + 1}</span>
            {bool ? (
              <select aria-label={`Element ${i + 1}`} value={e.text} disabled={e.isNull} onChange={(ev) => change(e.id, { text: ev.target.value })}>
                <option value="true">TRUE</option>
                <option value="false">FALSE</option>
              </select>
            ) : (
              <input
                aria-label={`Element ${i + 1}`}
                value={e.text}
                disabled={e.isNull}
                inputMode={numericElements.has(elementType) ? 'decimal' : undefined}
                spellCheck={false}
                onChange={(ev) => change(e.id, { text: ev.target.value })}
              />
            )}
            <label className="q-td-array-null">
              <input type="checkbox" checked={e.isNull} onChange={(ev) => change(e.id, { isNull: ev.target.checked })} /> NULL
            </label>
            <button type="button" className="q-button q-button-small" title="Remove element" aria-label={`Remove element ${i + 1}`} onClick={() => setElements((list) => list.filter((x) => x.id !== e.id))}>
              ✕
            </button>
          </div>
        ))}
      </div>
      <button type="button" className="q-button q-button-small" onClick={() => setElements((list) => [...list, { id: nextId++, text: bool ? 'true' : '', isNull: false }])}>
        + Add element
      </button>
      <div className="q-actions">
        <button type="button" className="q-button" onClick={() => onCommit(null)}>
          Set NULL
        </button>
        <span className="q-spacer" />
        <button type="button" className="q-button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={() => onCommit(quotedArrayLiteral(elements.map((e) => (e.isNull ? null : e.text))))}>
          Save
        </button>
      </div>
    </Modal>
  );
}
