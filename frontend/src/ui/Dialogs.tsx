// Renders the toasts and the topmost common dialog.

import { useState, type FormEvent } from 'react';
import { DiscardGuard, Modal } from './Modal';
import { closeDialog, uiStore, type ChoiceRequest, type ConfirmRequest, type DialogRequest, type PromptRequest } from './dialogs';
import { useStore } from './store';

function ConfirmView({ d }: { d: ConfirmRequest & { id: number } }) {
  const [checked, setChecked] = useState(false);
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    try {
      await d.onConfirm(checked);
    } finally {
      closeDialog(d.id);
    }
  };
  return (
    <Modal label={d.title} onCancel={() => !busy && closeDialog(d.id)}>
      <h2 className="q-dialog-title">{d.title}</h2>
      <div className="q-dialog-body">{d.body}</div>
      {d.checkboxLabel && (
        <label className="q-check">
          <input type="checkbox" checked={checked} onChange={(e) => setChecked(e.target.checked)} />
          <span>{d.checkboxLabel}</span>
        </label>
      )}
      <div className="q-actions">
        <button type="button" className="q-button" data-autofocus onClick={() => closeDialog(d.id)} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="q-button q-button-danger" onClick={confirm} disabled={busy}>
          {busy ? (d.busyText ?? d.confirmText ?? 'OK') : (d.confirmText ?? 'OK')}
        </button>
      </div>
    </Modal>
  );
}

function ChoiceView({ d }: { d: ChoiceRequest & { id: number } }) {
  const finish = (answer: string | null) => {
    closeDialog(d.id);
    d.resolve(answer);
  };
  return (
    <Modal label={d.title} onCancel={() => finish(null)}>
      <h2 className="q-dialog-title">{d.title}</h2>
      <div className="q-dialog-body">{d.body}</div>
      <div className="q-actions">
        <button type="button" className="q-button" data-autofocus={d.defaultId === null ? true : undefined} onClick={() => finish(null)}>
          Cancel
        </button>
        {d.choices.map((c) => (
          <button
            type="button"
            key={c.id}
            className={`q-button${c.tone ? ` q-button-${c.tone}` : ''}`}
            data-autofocus={c.id === d.defaultId ? true : undefined}
            onClick={() => finish(c.id)}
          >
            {c.label}
          </button>
        ))}
      </div>
    </Modal>
  );
}

function PromptView({ d }: { d: PromptRequest & { id: number } }) {
  const [values, setValues] = useState<Record<string, string>>(() => Object.fromEntries(d.fields.map((f) => [f.name, f.value ?? ''])));
  const finish = (result: Record<string, string> | null) => {
    closeDialog(d.id);
    d.resolve(result);
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    finish(values);
  };
  const dirty = d.fields.some((f) => values[f.name] !== (f.value ?? ''));
  return (
    <Modal label={d.title} onCancel={() => finish(null)}>
      <form onSubmit={submit}>
        <DiscardGuard dirty={dirty} />
        <h2 className="q-dialog-title">{d.title}</h2>
        {d.fields.map((f, i) => (
          <label className="q-field" key={f.name}>
            <span className="q-field-label">{f.label}</span>
            <input
              className="q-input"
              data-autofocus={i === 0 ? true : undefined}
              ref={i === 0 ? (el) => el && !el.dataset.selected && ((el.dataset.selected = '1'), el.select()) : undefined}
              placeholder={f.placeholder}
              value={values[f.name]}
              onChange={(e) => setValues({ ...values, [f.name]: e.target.value })}
            />
          </label>
        ))}
        <div className="q-actions">
          <button type="button" className="q-button" onClick={() => finish(null)}>
            Cancel
          </button>
          <button type="submit" className="q-button q-button-primary">
            {d.okText ?? 'OK'}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function DialogView({ d }: { d: DialogRequest }) {
  if (d.kind === 'confirm') return <ConfirmView d={d} />;
  if (d.kind === 'choice') return <ChoiceView d={d} />;
  if (d.kind === 'prompt') return <PromptView d={d} />;
  return (
    <Modal label="Message" onCancel={() => closeDialog(d.id)}>
      <p className="q-dialog-body" role="alert">
        {d.text}
      </p>
      <div className="q-actions">
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={() => closeDialog(d.id)}>
          OK
        </button>
      </div>
    </Modal>
  );
}

export function Dialogs() {
  const { toasts, dialogs } = useStore(uiStore);
  const top = dialogs[dialogs.length - 1];
  return (
    <>
      <div className="q-toasts" role="status" aria-live="polite">
        {toasts.map((t) => (
          <div className="q-toast" key={t.id}>
            {t.text}
          </div>
        ))}
      </div>
      {top && <DialogView key={top.id} d={top} />}
    </>
  );
}
