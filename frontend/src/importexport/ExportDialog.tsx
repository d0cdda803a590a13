// The table export dialog: writes a table, optionally filtered and limited, to a CSV or JSON file
// the user picks, showing the rows written so far; the run can be cancelled. Every call names
// the connection the dialog was opened for.

import { useEffect, useRef, useState } from 'react';
import { errorText, ExportService, on, type ExportSummary } from '../bridge';
import { showDialogUntil } from '../designers';
import { Modal } from '../ui';
import { exportDoneText, exportWrote, newExecId, parseRowLimit } from './export_model';
import type { TableTarget } from './import_model';

// Opens the dialog; resolves when it is closed, true when a run wrote rows.
export function openExportTable(target: TableTarget): Promise<boolean> {
  return showDialogUntil<boolean>((finish) => <ExportDialog target={target} onClose={finish} />);
}

// The form (before the first run and after a failed one), a running export, or a finished one.
type Phase = { kind: 'form' } | { kind: 'running'; execId: string } | { kind: 'done' };

function ExportDialog({ target, onClose }: { target: TableTarget; onClose: (wrote: boolean) => void }) {
  const title = `Export ${target.schema}.${target.table}`;
  const [format, setFormat] = useState<'csv' | 'json'>('csv');
  const [header, setHeader] = useState(true);
  const [limitText, setLimitText] = useState('');
  const [where, setWhere] = useState('');
  const [phase, setPhase] = useState<Phase>({ kind: 'form' });
  const [status, setStatus] = useState('');
  const [failure, setFailure] = useState('');
  // a run has ended: the Cancel button reads "Done"
  const [ended, setEnded] = useState(false);
  const wrote = useRef(false);
  const listening = useRef<(() => void) | null>(null);
  const mounted = useRef(true);
  const stopListening = () => {
    listening.current?.();
    listening.current = null;
  };
  useEffect(
    () => () => {
      mounted.current = false;
      stopListening();
    },
    [],
  );

  const running = phase.kind === 'running';
  const close = () => {
    if (running) return;
    stopListening();
    onClose(wrote.current);
  };

  const start = async () => {
    const parsed = parseRowLimit(limitText);
    if ('error' in parsed) return setFailure(parsed.error);
    const execId = newExecId();
    setFailure('');
    setStatus('Starting export…');
    setPhase({ kind: 'running', execId });
    stopListening();
    listening.current = on('export:progress', (p) => {
      if (mounted.current && p?.execId === execId) setStatus(`Exporting… ${p.rows} rows`);
    });
    let summary: ExportSummary | null = null;
    try {
      summary = await ExportService.ExportTable({ execId, connId: target.connId, schema: target.schema, table: target.table, format, options: { header: format === 'csv' && header }, where: where.trim(), limit: parsed.limit });
    } catch (err) {
      stopListening();
      if (!mounted.current) return;
      setStatus('');
      setFailure(`⚠ ${errorText(err)}`);
      setPhase({ kind: 'form' });
      setEnded(true);
      return;
    }
    stopListening();
    wrote.current ||= exportWrote(summary);
    if (!mounted.current) return;
    setStatus(exportDoneText(summary));
    setPhase({ kind: 'done' });
    setEnded(true);
  };

  const cancel = () => {
    if (phase.kind === 'running') void ExportService.CancelExport(phase.execId).catch((err: unknown) => setFailure(`⚠ ${errorText(err)}`));
    else close();
  };

  return (
    <Modal label={title} className="q-transfer q-export" onCancel={close}>
      <h2 className="q-dialog-title">{title}</h2>
      {phase.kind === 'form' && (
        <form
          id="q-export-form"
          className="q-transfer-form"
          onSubmit={(e) => {
            e.preventDefault();
            void start();
          }}
        >
          <span className="q-transfer-label">Format</span>
          <div className="q-transfer-choice" role="radiogroup" aria-label="Format">
            {(['csv', 'json'] as const).map((f) => (
              <label key={f} className="q-check">
                <input type="radio" name="format" value={f} checked={format === f} onChange={() => setFormat(f)} />
                {f.toUpperCase()}
              </label>
            ))}
          </div>
          {format === 'csv' && (
            <label className="q-check q-transfer-wide">
              <input type="checkbox" checked={header} onChange={(e) => setHeader(e.target.checked)} />
              Include header row
            </label>
          )}
          <label className="q-transfer-label" htmlFor="q-export-limit">
            Row limit
          </label>
          <input id="q-export-limit" className="q-input" data-autofocus inputMode="numeric" placeholder="(all rows)" value={limitText} onChange={(e) => setLimitText(e.target.value)} />
          <label className="q-transfer-label" htmlFor="q-export-where">
            WHERE filter
          </label>
          <input id="q-export-where" className="q-input q-transfer-code" spellCheck={false} autoComplete="off" placeholder="e.g. active = true   (optional)" value={where} onChange={(e) => setWhere(e.target.value)} />
        </form>
      )}
      {status && (
        <p className="q-transfer-status" role="status">
          {status}
        </p>
      )}
      {failure && (
        <p className="q-transfer-failure" role="alert">
          {failure}
        </p>
      )}
      <div className="q-actions">
        <button type="button" className="q-button" onClick={cancel}>
          {running ? 'Cancel export' : ended ? 'Done' : 'Cancel'}
        </button>
        {phase.kind === 'form' && (
          <button type="submit" form="q-export-form" className="q-button q-button-primary">
            Export
          </button>
        )}
      </div>
    </Modal>
  );
}
