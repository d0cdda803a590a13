// The JSON editor of a json/jsonb cell: the value's text (a decoded value indented by two
// spaces), the parse error while the text is no JSON, "Set NULL", "Format" (indents by two
// spaces, strings and digits untouched), "Cancel" and "Save" (commits the trimmed text).

import { useState } from 'react';
import { stringifyJson } from '../bridge';
import { Modal } from '../ui';
import { layoutJson } from './values';

// The text the editor starts with: text as it is, a decoded value indented, NULL empty.
function startText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? value : stringifyJson(value, 2);
}

function parseError(text: string): string {
  try {
    JSON.parse(text);
    return '';
  } catch (err) {
    return err instanceof Error ? err.message : String(err);
  }
}

export function JsonEditor({ column, value, onCommit, onCancel }: { column: string; value: unknown; onCommit: (value: unknown) => void; onCancel: () => void }) {
  const [text, setText] = useState(() => startText(value));
  const error = parseError(text);
  const title = `Edit JSON${column ? ` — ${column}` : ''}`;
  return (
    <Modal label={title} onCancel={onCancel} className="q-td-value-editor">
      <h2 className="q-dialog-title">{title}</h2>
      <textarea className="q-td-json-text" aria-label="JSON value" value={text} spellCheck={false} rows={16} autoFocus onChange={(e) => setText(e.target.value)} />
      <p className="q-td-json-error" role="status">
        {error && `⚠ ${error}`}
      </p>
      <div className="q-actions">
        <button type="button" className="q-button" onClick={() => onCommit(null)}>
          Set NULL
        </button>
        <button type="button" className="q-button" onClick={() => !error && setText(layoutJson(text, 2))}>
          Format
        </button>
        <span className="q-spacer" />
        <button type="button" className="q-button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="q-button q-button-primary" disabled={!!error} onClick={() => onCommit(text.trim())}>
          Save
        </button>
      </div>
    </Modal>
  );
}
