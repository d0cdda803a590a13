// The DDL viewer tab: the object's DDL in a read-only SQL editor with line numbers, a copy
// button and a close button.

import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { useEffect, useRef, useState } from 'react';
import { shellStore } from '../app';
import { editorExtensions, themeCompartment, themeExtension } from '../editor';
import { useStore } from '../ui';
import { loadDdl, typeBadge } from './ddl';

type Load = { state: 'loading' } | { state: 'done'; text: string } | { state: 'failed'; message: string };

// The object whose DDL a viewer shows: its type ("table", "view", "matview", "function",
// "sequence"), schema and name, and what the loader needs besides (a function's `identity_args`).
export interface DdlObject {
  type: string;
  schema: string;
  name: string;
  meta?: unknown;
}

export function DdlViewer({ object, onClose }: { object: DdlObject; onClose: () => void }) {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [copied, setCopied] = useState(false);
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const { resolvedTheme } = useStore(shellStore);

  useEffect(() => {
    let current = true;
    loadDdl(object.type, object.schema, object.name, object.meta).then(
      (text) => current && setLoad({ state: 'done', text: text ?? '' }),
      (err: unknown) => current && setLoad({ state: 'failed', message: err instanceof Error ? err.message : String(err) }),
    );
    return () => {
      current = false;
    };
  }, [object.type, object.schema, object.name, object.meta]);

  useEffect(() => {
    if (load.state !== 'done' || !host.current) return;
    const v = new EditorView({
      parent: host.current,
      state: EditorState.create({ doc: load.text, extensions: editorExtensions({ theme: shellStore.get().resolvedTheme, readOnly: true }) }),
    });
    view.current = v;
    return () => {
      v.destroy();
      view.current = null;
    };
  }, [load]);

  useEffect(() => {
    view.current?.dispatch({ effects: themeCompartment.reconfigure(themeExtension(resolvedTheme)) });
  }, [resolvedTheme]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    if (load.state !== 'done') return;
    try {
      await navigator.clipboard.writeText(load.text);
      setCopied(true);
    } catch (err) {
      console.warn('quorvel: copy DDL:', err instanceof Error ? err.message : err);
    }
  };

  return (
    <div className="q-ddl-viewer" data-testid="ddl-viewer">
      <div className="q-ddl-head">
        <span className="q-badge">{typeBadge(object.type)}</span>
        <span className="q-ddl-name">{`${object.schema}.${object.name}`}</span>
        <span className="q-spacer" />
        <button type="button" className="q-button q-button-small" title="Copy DDL to clipboard" disabled={load.state !== 'done'} onClick={() => void copy()}>
          {copied ? '✓ Copied!' : '📋 Copy'}
        </button>
        <button type="button" className="q-button q-button-small" title="Close DDL viewer" onClick={onClose}>
          ✕ Close
        </button>
      </div>
      {load.state === 'loading' && <p className="q-muted q-ddl-note">Loading DDL…</p>}
      {load.state === 'failed' && <p className="q-error q-ddl-note">{`Failed to load DDL: ${load.message}`}</p>}
      {load.state === 'done' && <div className="q-ddl-editor" ref={host} data-code-editor />}
    </div>
  );
}
