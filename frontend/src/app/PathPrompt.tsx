// Asks for a file path in the page: in browser mode for the back end's "dialog:open" requests
// (answered with the typed path, or "" when cancelled), and for the page's own "Browse…"
// buttons through pickPath. Requests that arrive while one is shown wait their turn.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { answerDialog, on, transportKind, type DialogRequest, type FileFilter } from '../bridge';
import { createStore, DiscardGuard, Modal, useStore } from '../ui';

interface PathRequest {
  key: number;
  kind: 'save' | 'open';
  title: string;
  defaultName: string;
  filters: FileFilter[];
  // Delivers the answer; rejects when the back end did not take it.
  answer: (path: string) => Promise<void>;
}

const queue = createStore({ items: [] as PathRequest[] });
let nextKey = 1;

function enqueue(item: Omit<PathRequest, 'key'>): void {
  queue.set((s) => ({ items: [...s.items, { ...item, key: nextKey++ }] }));
}

function fromBackEnd(request: DialogRequest): void {
  enqueue({
    kind: request.kind,
    title: request.title,
    defaultName: request.defaultName ?? '',
    filters: request.filters ?? [],
    answer: (path) => answerDialog(request.id, path),
  });
}

// Asks for the path of an existing file; resolves with it, or "" when cancelled.
export function pickPath(title: string, initial = ''): Promise<string> {
  return new Promise((resolve) =>
    enqueue({
      kind: 'open',
      title,
      defaultName: initial,
      filters: [],
      answer: async (path) => resolve(path),
    }),
  );
}

function filterText(filters: FileFilter[]): string {
  return filters.map((f) => (f.Pattern ? `${f.Display} (${f.Pattern})` : f.Display)).join(', ');
}

function Prompt({ current }: { current: PathRequest }) {
  const [path, setPath] = useState(current.defaultName);
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);

  const next = () => queue.set((s) => ({ items: s.items.filter((i) => i.key !== current.key) }));
  const finish = (answer: string) => current.answer(answer).then(next, (err: Error) => setError(err.message));
  // After a failed answer the back end may have given up on the request: cancelling then only
  // closes the prompt.
  const cancel = () => (error ? next() : void finish(''));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (path.trim()) void finish(path.trim());
  };
  const filters = filterText(current.filters);
  const title = current.title || (current.kind === 'save' ? 'Save File' : 'Open File');

  return (
    <Modal label={title} onCancel={cancel}>
      <form onSubmit={submit}>
        <DiscardGuard dirty={path !== current.defaultName} />
        <h2 className="q-dialog-title">{title}</h2>
        <label className="q-field">
          <span className="q-field-label">Path on the machine running Quorvel</span>
          <input
            ref={input}
            data-autofocus
            className="q-input"
            type="text"
            spellCheck={false}
            autoComplete="off"
            placeholder={current.kind === 'save' ? '/home/me/file' : '/path/to/file'}
            value={path}
            onChange={(event) => setPath(event.target.value)}
          />
        </label>
        {filters && <p className="q-hint">{filters}</p>}
        {error && (
          <p className="q-error" role="alert">
            {error}
          </p>
        )}
        <div className="q-actions">
          <button type="button" className="q-button" onClick={cancel}>
            Cancel
          </button>
          <button type="submit" className="q-button q-button-primary" disabled={!path.trim()}>
            {current.kind === 'save' ? 'Save' : 'Open'}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function PathPrompt() {
  const { items } = useStore(queue);
  useEffect(() => (transportKind() === 'browser' ? on('dialog:open', fromBackEnd) : undefined), []);
  const current = items[0];
  return current ? <Prompt key={current.key} current={current} /> : null;
}
