// Pieces every object designer's form shares.

// The "Schema" and "Name" fields of a designer in create mode.
export function TargetFields(p: { schema: string; name: string; placeholder?: string; onSchema: (v: string) => void; onName: (v: string) => void }) {
  return (
    <div className="q-field-row">
      <label className="q-field">
        <span className="q-field-label">Schema</span>
        <input className="q-input" value={p.schema} onChange={(e) => p.onSchema(e.target.value)} />
      </label>
      <label className="q-field">
        <span className="q-field-label">Name</span>
        <input className="q-input" data-autofocus placeholder={p.placeholder} value={p.name} onChange={(e) => p.onName(e.target.value)} />
      </label>
    </div>
  );
}

// "Cancel" and the button that builds the statements and opens the apply dialog.
export function RunButtons({ onCancel, onRun }: { onCancel: () => void; onRun: () => void }) {
  return (
    <div className="q-actions">
      <button type="button" className="q-button" onClick={onCancel}>
        Cancel
      </button>
      <button type="button" className="q-button q-button-primary" onClick={onRun}>
        Preview & Run
      </button>
    </div>
  );
}
