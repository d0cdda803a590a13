// The cell viewer: one cell's whole value in a dialog — JSON pretty-printed, long text
// wrapped, bytea as hex — with Copy. Escape, Close or a press on the backdrop closes it and
// gives the focus back to the grid.

import { Modal, toast } from '../ui';
import { viewerText } from './cells';

export interface ViewedCell {
  column: string;
  dataType: string;
  value: unknown;
}

export function CellViewer({ cell, onClose }: { cell: ViewedCell; onClose: () => void }) {
  const { kind, text } = viewerText(cell.value, cell.dataType);
  const copy = () =>
    navigator.clipboard.writeText(text).then(
      () => toast('Value copied to clipboard'),
      (err: unknown) => toast(`Copy failed: ${err instanceof Error ? err.message : String(err)}`),
    );
  return (
    <Modal label="Cell value" onCancel={onClose} className="q-cell-viewer">
      <div className="q-cell-viewer-head">
        <h2 className="q-dialog-title">{cell.column}</h2>
        <span className="q-muted">
          {cell.dataType} · {text.length.toLocaleString('en-US')} characters
        </span>
      </div>
      <pre className={`q-cell-viewer-text q-cell-viewer-${kind}`} data-testid="cell-viewer-text" tabIndex={0}>
        {text}
      </pre>
      <div className="q-actions">
        <button type="button" className="q-button" data-autofocus onClick={() => void copy()}>
          Copy
        </button>
        <button type="button" className="q-button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
