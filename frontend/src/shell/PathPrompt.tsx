// Browser mode: asks for a file path in place of the desktop's native save and open dialogs.
// Each "dialog:open" request is answered with the typed path or "" (cancelled).
// Requests that arrive while one is shown wait their turn.

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { answerDialog, on, type DialogRequest } from '../bridge';

function filterText(request: DialogRequest): string {
  return (request.filters ?? [])
    .map((filter) => (filter.Pattern ? `${filter.Display} (${filter.Pattern})` : filter.Display))
    .join(', ');
}

export function PathPrompt() {
  const [queue, setQueue] = useState<DialogRequest[]>([]);
  const [path, setPath] = useState('');
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const current = queue[0];

  useEffect(() => on('dialog:open', (request) => setQueue((q) => [...q, request])), []);

  useEffect(() => {
    if (!current) return;
    setPath(current.defaultName ?? '');
    setError('');
    input.current?.focus();
    input.current?.select();
  }, [current]);

  if (!current) return null;

  const next = () => setQueue((q) => q.slice(1));
  const finish = (answer: string) => {
    answerDialog(current.id, answer).then(next, (err: Error) => setError(err.message));
  };
  // After a failed answer the back end may have given up on the request: cancelling then only
  // closes the prompt.
  const cancel = () => (error ? next() : finish(''));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (path.trim()) finish(path.trim());
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      cancel();
    }
  };
  const filters = filterText(current);
  const title = current.title || (current.kind === 'save' ? 'Save File' : 'Open File');

  return (
    <div className="q-backdrop">
      <form className="q-dialog" role="dialog" aria-modal="true" aria-labelledby="q-path-title" onSubmit={submit} onKeyDown={onKeyDown}>
        <h2 id="q-path-title" className="q-dialog-title">{title}</h2>
        <label className="q-field">
          <span className="q-field-label">Path on the machine running Quorvel</span>
          <input
            ref={input}
            className="q-input"
            type="text"
            spellCheck={false}
            autoComplete="off"
            value={path}
            onChange={(event) => setPath(event.target.value)}
          />
        </label>
        {filters && <p className="q-hint">{filters}</p>}
        {error && <p className="q-error" role="alert">{error}</p>}
        <div className="q-actions">
          <button type="button" className="q-button" onClick={cancel}>Cancel</button>
          <button type="submit" className="q-button q-button-primary" disabled={!path.trim()}>
            {current.kind === 'save' ? 'Save' : 'Open'}
          </button>
        </div>
      </form>
    </div>
  );
}
