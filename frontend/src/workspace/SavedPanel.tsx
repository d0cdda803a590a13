// The saved-queries panel: search, folders, and the form that saves a new query or changes
// one.

import { useEffect, useState } from 'react';
import { SavedQueryService, type SavedQuery } from '../bridge';
import { confirmDialog, DiscardGuard, Modal, toast, useStore } from '../ui';
import { insertSaved, openSaved, reloadSaved, savedStore } from './actions';
import { folderNames, groupSaved, parseTags, searchSaved } from './saved_model';
import { panels, tabs, type SavedFormState } from './state';

// Opens the panel straight into the form for the active tab's SQL.
export function saveCurrentQuery(): void {
  const tab = tabs.active();
  panels.set({ saved: true, savedForm: { id: 0, name: '', folder: '', tags: '', description: '', sql: tab?.kind === 'query' ? tab.content : '' } });
}

function formOf(q: SavedQuery): SavedFormState {
  return { id: q.id, name: q.name, folder: q.folder ?? '', tags: (q.tags ?? []).join(', '), description: q.description ?? '', sql: q.sql };
}

function SavedForm({ form, folders }: { form: SavedFormState; folders: string[] }) {
  const [f, setF] = useState(form);
  const [busy, setBusy] = useState(false);
  const field = (key: keyof SavedFormState) => ({ value: String(f[key]), onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => setF({ ...f, [key]: e.target.value }) });
  const save = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!f.name.trim()) {
      toast('A name is required');
      return;
    }
    setBusy(true);
    try {
      await SavedQueryService.Save({ id: f.id, name: f.name, sql: f.sql, folder: f.folder.trim(), tags: parseTags(f.tags), description: f.description });
      await reloadSaved();
      toast(f.id ? 'Saved query updated' : 'Query saved');
      panels.set({ savedForm: null });
    } catch (err) {
      console.warn('quorvel: save query:', err instanceof Error ? err.message : err);
      toast('Failed to save query');
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="q-saved-form" onSubmit={save}>
      <DiscardGuard dirty={(Object.keys(form) as (keyof SavedFormState)[]).some((key) => f[key] !== form[key])} />
      <label className="q-field">
        <span className="q-field-label">Name *</span>
        <input className="q-input" {...field('name')} autoFocus />
      </label>
      <label className="q-field">
        <span className="q-field-label">Folder</span>
        <input className="q-input" list="q-saved-folders" placeholder="(optional)" {...field('folder')} />
        <datalist id="q-saved-folders">
          {folders.map((name) => (
            <option key={name} value={name} />
          ))}
        </datalist>
      </label>
      <label className="q-field">
        <span className="q-field-label">Tags</span>
        <input className="q-input" placeholder="comma, separated (optional)" {...field('tags')} />
      </label>
      <label className="q-field">
        <span className="q-field-label">Description</span>
        <input className="q-input" placeholder="(optional)" {...field('description')} />
      </label>
      <label className="q-field">
        <span className="q-field-label">SQL</span>
        <textarea className="q-input q-code-input" rows={8} {...field('sql')} />
      </label>
      <div className="q-actions">
        <button type="button" className="q-button" onClick={() => panels.set({ savedForm: null })}>
          Cancel
        </button>
        <button type="submit" className="q-button q-button-primary" disabled={busy}>
          {f.id ? 'Save changes' : 'Save query'}
        </button>
      </div>
    </form>
  );
}

export function SavedPanel() {
  const { savedForm } = useStore(panels);
  const { list } = useStore(savedStore);
  const [search, setSearch] = useState('');
  const close = () => panels.set({ saved: false, savedForm: null });

  useEffect(() => {
    void reloadSaved();
  }, []);

  const act = (run: () => unknown) => (e: React.MouseEvent) => {
    e.stopPropagation();
    run();
  };
  const open = (q: SavedQuery) => {
    close();
    void openSaved(q);
  };
  const insert = (q: SavedQuery) => {
    close();
    void insertSaved(q);
  };
  const remove = (q: SavedQuery) =>
    confirmDialog({
      title: 'Delete saved query?',
      body: `Delete “${q.name}”? This cannot be undone.`,
      confirmText: 'Delete',
      onConfirm: async () => {
        try {
          await SavedQueryService.Delete(q.id);
          await reloadSaved();
          toast('Saved query deleted');
        } catch {
          toast('Failed to delete');
        }
      },
    });

  const found = searchSaved(list, search);
  return (
    <Modal label="Saved Queries" onCancel={close} className="q-panel">
      <div className="q-panel-head">
        <h2 className="q-dialog-title">Saved Queries</h2>
        {!savedForm && (
          <button type="button" className="q-button q-button-small" onClick={saveCurrentQuery}>
            Save current query…
          </button>
        )}
        <button type="button" className="q-icon-button" title="Close (Esc)" aria-label="Close" onClick={close}>
          ×
        </button>
      </div>
      {savedForm ? (
        <SavedForm key={savedForm.id} form={savedForm} folders={folderNames(list)} />
      ) : (
        <>
          <input className="q-input" placeholder="Search name, SQL, tags…" aria-label="Search saved queries" value={search} onChange={(e) => setSearch(e.target.value)} data-autofocus />
          <div className="q-panel-list">
            {list.length === 0 && <p className="q-muted q-panel-empty">No saved queries yet. Use “Save current query…”.</p>}
            {list.length > 0 && found.length === 0 && <p className="q-muted q-panel-empty">No matches.</p>}
            {groupSaved(found).map((group) => (
              <section key={group.name} className="q-saved-group" aria-label={group.name}>
                <h3 className="q-saved-folder">{group.name}</h3>
                {group.queries.map((q) => (
                  <div key={q.id} className="q-saved-row" data-saved-id={q.id} onClick={() => open(q)}>
                    <div className="q-saved-main">
                      <span className="q-saved-name">{q.name}</span>
                      {(q.tags ?? []).map((tag) => (
                        <span key={tag} className="q-badge">
                          {tag}
                        </span>
                      ))}
                      {q.description && <div className="q-muted q-saved-desc">{q.description}</div>}
                    </div>
                    <button type="button" className="q-button q-button-small" title="Open in a new tab" onClick={act(() => open(q))}>
                      ↪ Open
                    </button>
                    <button type="button" className="q-button q-button-small" title="Insert at cursor" onClick={act(() => insert(q))}>
                      ⤵ Insert
                    </button>
                    <button type="button" className="q-icon-button" title="Edit" aria-label={`Edit ${q.name}`} onClick={act(() => panels.set({ savedForm: formOf(q) }))}>
                      ✎
                    </button>
                    <button type="button" className="q-icon-button" title="Delete" aria-label={`Delete ${q.name}`} onClick={act(() => remove(q))}>
                      🗑
                    </button>
                  </div>
                ))}
              </section>
            ))}
          </div>
        </>
      )}
    </Modal>
  );
}
