// The CSV import dialog: picks a file, reads its header and first rows with the chosen options,
// maps its columns onto the table's (automatically by name, then by hand), previews the rows and
// loads the file all-or-nothing or skipping bad rows. Every call names the connection the
// dialog was opened for.

import { useEffect, useRef, useState } from 'react';
import { errorText, ImportService, type CsvOptions, type ImportColumn, type ImportResult } from '../bridge';
import { showDialogUntil } from '../designers';
import { Modal } from '../ui';
import { analysed, buildImportRequest, buildPreview, defaultOptions, sentOptions, type ImportMode, type TableTarget, type Sample } from './import_model';
import { ImportOptionsRow, ImportResultView, MappingTable, PreviewTable } from './import_parts';

// Opens the dialog; resolves when it is closed, true when an import wrote rows.
export function openImportCsv(target: TableTarget): Promise<boolean> {
  return showDialogUntil<boolean>((finish) => <ImportDialog target={target} onClose={finish} />);
}

const modes: { value: ImportMode; label: string }[] = [
  { value: 'atomic', label: 'All-or-nothing (fast, COPY)' },
  { value: 'continue', label: 'Continue on error (skip bad rows)' },
];

function ImportDialog({ target, onClose }: { target: TableTarget; onClose: (wrote: boolean) => void }) {
  const title = `Import CSV → ${target.schema}.${target.table}`;
  const [path, setPath] = useState('');
  const [columns, setColumns] = useState<ImportColumn[] | null>(null);
  const [sample, setSample] = useState<Sample | null>(null);
  const [warning, setWarning] = useState('');
  const [options, setOptions] = useState<CsvOptions>(defaultOptions);
  const [mode, setMode] = useState<ImportMode>('atomic');
  const [failure, setFailure] = useState('');
  const [importing, setImporting] = useState(false);
  const [result, setResult] = useState<ImportResult | null>(null);
  const analyses = useRef(0);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  // Reads the file with `opts` and redoes the automatic assignment; a later analysis overtakes
  // an earlier one.
  const analyse = async (file: string, opts: CsvOptions, cols: ImportColumn[]) => {
    const seq = ++analyses.current;
    try {
      const answer = await ImportService.AnalyzeCsv({ path: file, options: sentOptions(opts) });
      if (!mounted.current || seq !== analyses.current) return;
      setSample(analysed(answer ?? { headers: null, rows: null }, cols));
      setWarning(answer?.encodingWarning ?? '');
      setFailure('');
    } catch (err) {
      if (mounted.current && seq === analyses.current) setFailure(`⚠ ${errorText(err)}`);
    }
  };

  const choose = async () => {
    try {
      const file = await ImportService.PickCsvFile();
      if (!file || !mounted.current) return;
      setPath(file);
      let cols = columns;
      if (!cols) {
        cols = (await ImportService.GetTableColumns(target.schema, target.table, target.connId)) ?? [];
        if (!mounted.current) return;
        setColumns(cols);
      }
      await analyse(file, options, cols);
    } catch (err) {
      if (mounted.current) setFailure(`⚠ ${errorText(err)}`);
    }
  };

  // A changed option: all but the NULL token change how the file reads.
  const changeOptions = (change: Partial<CsvOptions>) => {
    const next = { ...options, ...change };
    setOptions(next);
    const rereads = Object.keys(change).some((k) => k !== 'nullToken');
    if (rereads && path && columns) void analyse(path, next, columns);
  };

  const mapping = sample?.mapping ?? [];
  const setMapping = (column: number, index: number) => setSample((s) => s && { ...s, mapping: s.mapping.map((m, i) => (i === column ? index : m)) });
  const preview = sample && columns ? buildPreview(sample.rows, columns, mapping, options.nullToken) : null;
  const canImport = !!path && !!columns && mapping.some((m) => m >= 0) && !importing;

  const runImport = async () => {
    if (!canImport || !columns) return;
    setImporting(true);
    setFailure('');
    try {
      const answer = await ImportService.ImportCsv(buildImportRequest(target, path, options, columns, mapping, mode));
      if (mounted.current) setResult(answer);
    } catch (err) {
      if (mounted.current) setFailure(`⚠ ${errorText(err)}`);
    } finally {
      if (mounted.current) setImporting(false);
    }
  };

  // Closing waits for a running import, whose outcome the opener needs.
  const close = () => !importing && onClose((result?.imported ?? 0) > 0);

  return (
    <Modal label={title} className="q-transfer q-import" onCancel={close}>
      <h2 className="q-dialog-title">{title}</h2>
      {result ? (
        <ImportResultView result={result} />
      ) : (
        <>
          <div className="q-import-file">
            <button type="button" className="q-button" onClick={() => void choose()} disabled={importing}>
              Choose CSV file…
            </button>
            <span className="q-import-path" data-testid="import-path" title={path}>
              {path || 'No file selected'}
            </span>
          </div>
          <ImportOptionsRow options={options} onChange={changeOptions} />
          {warning && (
            <p className="q-transfer-warning" role="note">
              {`⚠ ${warning}`}
            </p>
          )}
          {sample && columns ? (
            <>
              <MappingTable columns={columns} headers={sample.headers} mapping={mapping} onChange={setMapping} />
              <PreviewTable preview={preview} />
            </>
          ) : (
            <div className="q-import-empty">
              <p>Choose a CSV file to map its columns.</p>
              <p className="q-hint">Supports comma, tab, semicolon, and pipe delimiters</p>
            </div>
          )}
          <div className="q-transfer-choice" role="radiogroup" aria-label="Mode">
            {modes.map((m) => (
              <label key={m.value} className="q-check">
                <input type="radio" name="import-mode" value={m.value} checked={mode === m.value} onChange={() => setMode(m.value)} />
                {m.label}
              </label>
            ))}
          </div>
        </>
      )}
      {failure && (
        <p className="q-transfer-failure" role="alert">
          {failure}
        </p>
      )}
      <div className="q-actions">
        <button type="button" className="q-button" data-autofocus onClick={close} disabled={importing}>
          {result ? 'Done' : 'Cancel'}
        </button>
        {!result && (
          <button type="button" className="q-button q-button-primary" disabled={!canImport} onClick={() => void runImport()}>
            Import
          </button>
        )}
      </div>
    </Modal>
  );
}
