// The dialogs of saving: "Review changes" (the statements the back end planned, its warnings,
// Apply or Cancel) and the failure dialog of a preview or an apply that did not go through.

import type { PreviewResult } from '../bridge';
import { Modal } from '../ui';
import { reviewSummary } from './pager';

export function ReviewDialog({ preview, onAnswer }: { preview: PreviewResult; onAnswer: (apply: boolean) => void }) {
  return (
    <Modal label="Review changes" onCancel={() => onAnswer(false)} className="q-td-review">
      <h2 className="q-dialog-title">Review changes</h2>
      <p className="q-td-review-summary">{reviewSummary(preview.counts)}</p>
      {(preview.warnings ?? []).map((w, i) => (
        <p key={i} className="q-td-review-warning" role="alert">
          ⚠ {w}
        </p>
      ))}
      <ol className="q-td-review-statements" aria-label="Statements">
        {(preview.statements ?? []).map((s, i) => (
          <li key={i} className="q-td-review-statement">
            <span className={`q-td-kind q-td-kind-${s.kind}`}>{s.kind}</span>
            <pre>{s.preview}</pre>
          </li>
        ))}
      </ol>
      <div className="q-actions">
        <button type="button" className="q-button" onClick={() => onAnswer(false)}>
          Cancel
        </button>
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={() => onAnswer(true)}>
          Apply
        </button>
      </div>
    </Modal>
  );
}

// `unknown`: the commit's fate is unknown (the changes may have been written), so the user is
// told to reload before saving again instead of being told that nothing changed.
export function FailureDialog({ message, unknown, onClose }: { message: string; unknown: boolean; onClose: () => void }) {
  const title = unknown ? 'Apply failed — commit outcome unknown — reload before saving again' : 'Apply failed — nothing was changed';
  return (
    <Modal label={title} onCancel={onClose} className="q-td-failure">
      <h2 className="q-dialog-title">{title}</h2>
      <p>
        {unknown
          ? 'The connection failed while the transaction was committing: the changes may or may not have been written. Your staged changes are kept; reload the table to see what it holds.'
          : 'The transaction was rolled back. No rows were modified.'}
      </p>
      <pre className="q-td-failure-message">{message}</pre>
      <div className="q-actions">
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={onClose}>
          OK
        </button>
      </div>
    </Modal>
  );
}

// Saving refused because the staged changes no longer fit the table: each problem names the
// column or row; the changes stay staged.
// "Drop these changes" unstages exactly the changes listed.
export function RefusedDialog({ problems, onDrop, onClose }: { problems: string[]; onDrop: () => void; onClose: () => void }) {
  const title = 'Cannot save — the table changed';
  return (
    <Modal label={title} onCancel={onClose} className="q-td-failure">
      <h2 className="q-dialog-title">{title}</h2>
      <p>Nothing was saved: these staged changes were made against columns or row identities the table no longer has.</p>
      <ul className="q-td-refused" aria-label="Changes that no longer fit">
        {problems.map((p, i) => (
          <li key={i}>{p}</li>
        ))}
      </ul>
      <p>Every staged change is kept. Revert the changes listed, or drop them here, to save the others.</p>
      <div className="q-actions">
        <button type="button" className="q-button q-button-danger" onClick={onDrop}>
          Drop these changes
        </button>
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={onClose}>
          Keep them
        </button>
      </div>
    </Modal>
  );
}
