// The pieces of the CSV import dialog: the options row, the column mapping, the preview and the
// result of an import.

import type { CsvOptions, ImportColumn, ImportResult } from '../bridge';
import { delimiterChoices, encodingChoices, resultText, skip, type Preview } from './import_model';

// "Header row", "Delimiter", "Quote", "NULL token" and "Encoding".
export function ImportOptionsRow({ options, onChange }: { options: CsvOptions; onChange: (change: Partial<CsvOptions>) => void }) {
  return (
    <div className="q-import-options">
      <label className="q-check">
        <input type="checkbox" checked={options.hasHeader} onChange={(e) => onChange({ hasHeader: e.target.checked })} />
        Header row
      </label>
      <label className="q-field">
        <span className="q-field-label">Delimiter</span>
        <select className="q-input" value={options.delimiter} onChange={(e) => onChange({ delimiter: e.target.value })}>
          {delimiterChoices.map((d) => (
            <option key={d.label} value={d.value}>
              {d.label}
            </option>
          ))}
        </select>
      </label>
      <label className="q-field q-import-narrow">
        <span className="q-field-label">Quote</span>
        <input className="q-input" maxLength={1} spellCheck={false} value={options.quote} onChange={(e) => onChange({ quote: e.target.value })} />
      </label>
      <label className="q-field">
        <span className="q-field-label">NULL token</span>
        <input className="q-input" spellCheck={false} placeholder="(empty ⇒ NULL)" value={options.nullToken} onChange={(e) => onChange({ nullToken: e.target.value })} />
      </label>
      <label className="q-field">
        <span className="q-field-label">Encoding</span>
        <select className="q-input" value={options.encoding} onChange={(e) => onChange({ encoding: e.target.value as CsvOptions['encoding'] })}>
          {encodingChoices.map((e) => (
            <option key={e} value={e}>
              {e}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

// "Map columns": a choice of CSV column for every table column.
export function MappingTable({ columns, headers, mapping, onChange }: { columns: ImportColumn[]; headers: string[]; mapping: number[]; onChange: (column: number, index: number) => void }) {
  return (
    <section className="q-import-section" aria-label="Map columns">
      <h3 className="q-import-heading">Map columns</h3>
      <div className="q-import-scroll q-import-mapping">
        <table className="q-designer-table">
          <tbody>
            {columns.map((c, i) => (
              <tr key={c.name}>
                <td className="q-import-column">{c.name}</td>
                <td className="q-import-type">
                  {c.dataType}
                  {c.notNull && !c.hasDefault && <span className="q-import-required">required</span>}
                </td>
                <td>
                  <select className="q-input" aria-label={`CSV column for ${c.name}`} value={mapping[i] ?? skip} onChange={(e) => onChange(i, Number(e.target.value))}>
                    <option value={skip}>— skip —</option>
                    {headers.map((h, index) => (
                      <option key={index} value={index}>
                        {h || `Column ${index + 1}`}
                      </option>
                    ))}
                  </select>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

// "Preview (shown of sampled sampled)" of the mapped columns, NULL cells set apart.
export function PreviewTable({ preview }: { preview: Preview | null }) {
  if (!preview) return <p className="q-hint q-import-section">Map at least one column to preview.</p>;
  return (
    <section className="q-import-section" aria-label="Preview">
      <h3 className="q-import-heading">{`Preview (${preview.rows.length} of ${preview.sampled} sampled)`}</h3>
      <div className="q-import-scroll q-import-preview">
        <table className="q-designer-table">
          <thead>
            <tr>
              {preview.columns.map((c) => (
                <th key={c}>{c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {preview.rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c} className={cell === null ? 'q-import-null' : undefined}>
                    {cell ?? 'NULL'}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

export function ImportResultView({ result }: { result: ImportResult }) {
  const text = resultText(result);
  return (
    <div className="q-import-result" role="status">
      <p className="q-import-summary">{text.summary}</p>
      {text.skippedTitle && (
        <section aria-label={text.skippedTitle}>
          <h3 className="q-import-heading">{text.skippedTitle}</h3>
          <ul className="q-import-scroll q-import-errors">
            {text.lines.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
            {text.more && <li className="q-hint">{text.more}</li>}
          </ul>
        </section>
      )}
    </div>
  );
}
