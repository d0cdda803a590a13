// The SQL editor of the query pane: one CodeMirror view whose state follows the active query
// tab (each tab keeps its own text, undo history and scroll position), with completion for the
// tab's connection, the shell's theme and the server's error position marked.

import { Prec } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { useEffect, useRef } from 'react';
import { commands, overlayOpen, shellStore } from '../app';
import { emitPageEvent, openContextMenu, useStore } from '../ui';
import { completionFor, completionStore } from './completion_cache';
import { tabOfState } from './editor_store';
import { editorExtensions, styleNonceExtension, languageCompartment, languageExtension, setErrorMark, themeCompartment, themeExtension } from '../editor';
import { errorRange, markedPosition } from './positions';
import { errorBase, type PickedSql } from './runner';
import { editorStates as states, isReadOnly, setEditor, tabs } from './state';
import { statementAt } from './statements';
import type { Tab } from './tabs';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:execute-query': true;
  }
}

function picked(view: EditorView) {
  const sel = view.state.selection.main;
  return sel.empty ? { text: view.state.doc.toString(), from: 0, selected: false } : { text: view.state.sliceDoc(sel.from, sel.to), from: sel.from, selected: true };
}

// What mod+Enter runs: the selection, else the statement under the cursor (nothing when the
// text holds none).
function pickedStatement(view: EditorView): PickedSql {
  const sel = view.state.selection.main;
  if (!sel.empty) return { text: view.state.sliceDoc(sel.from, sel.to), from: sel.from };
  const doc = view.state.doc.toString();
  const span = statementAt(doc, sel.head);
  return span ? { text: doc.slice(span.from, span.to), from: span.from } : { text: '', from: 0 };
}

function execute({ text, from }: PickedSql): boolean {
  emitPageEvent('quorvel:execute-query', { query: text, from });
  return true;
}

const runFromEditor = (view: EditorView) => execute(picked(view));

// mod+Enter runs the selection or the statement under the cursor, shift+mod+Enter the whole text.
const runKeys = Prec.highest(
  keymap.of([
    { key: 'Mod-Enter', run: (view) => execute(pickedStatement(view)) },
    { key: 'Shift-Mod-Enter', run: (view) => execute({ text: view.state.doc.toString(), from: 0 }) },
  ]),
);

function editorMenu(event: MouseEvent, view: EditorView, connId: string) {
  const readOnly = isReadOnly(connId);
  const command = (id: string) => () => commands.run(id);
  openContextMenu(event.clientX, event.clientY, [
    { label: 'Run Query', action: () => runFromEditor(view) },
    { label: 'Explain', action: command('query.explain'), disabled: !commands.get('query.explain') },
    {
      label: 'Explain Analyze',
      action: command('query.explainAnalyze'),
      disabled: readOnly || !commands.get('query.explainAnalyze'),
      tooltip: readOnly ? 'Disabled on read-only (safe mode) connections' : undefined,
    },
  ]);
}

export function QueryEditor({ tab }: { tab: Tab }) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const shownTab = useRef('');
  const { resolvedTheme } = useStore(shellStore);
  const { version: completionVersion } = useStore(completionStore);

  const stateFor = (t: Tab) =>
    states.stateFor(t.id, t.content, () =>
      editorExtensions({
        theme: shellStore.get().resolvedTheme,
        topKeys: runKeys,
        onContextMenu: (event, view) => editorMenu(event, view, tabs.find(tabOfState(view.state))?.connId ?? ''),
      }),
    );

  useEffect(() => {
    const view = new EditorView({ parent: host.current!, extensions: styleNonceExtension() });
    viewRef.current = view;
    setEditor({
      selectionOrAll: () => picked(view),
      insert(text) {
        const sel = view.state.selection.main;
        view.dispatch({ changes: { from: sel.from, to: sel.to, insert: text }, selection: { anchor: sel.from + text.length }, scrollIntoView: true });
      },
      replace(from, to, text, select) {
        view.dispatch({ changes: { from, to, insert: text }, selection: select ? { anchor: from, head: from + text.length } : undefined });
      },
      clear: () => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '' } }),
      focus: () => view.focus(),
    });
    return () => {
      if (shownTab.current && tabs.find(shownTab.current)) {
        states.set(shownTab.current, view.state);
        tabs.update(shownTab.current, { scrollTop: view.scrollDOM.scrollTop });
      }
      setEditor(null);
      view.destroy();
      viewRef.current = null;
      shownTab.current = '';
    };
  }, []);

  // Follow the active tab: keep the state and scroll of the tab being left.
  useEffect(() => {
    const view = viewRef.current;
    if (!view || shownTab.current === tab.id) return;
    if (shownTab.current && tabs.find(shownTab.current)) {
      states.set(shownTab.current, view.state);
      tabs.update(shownTab.current, { scrollTop: view.scrollDOM.scrollTop });
    }
    shownTab.current = tab.id;
    view.setState(stateFor(tab));
    view.dispatch({ effects: themeCompartment.reconfigure(themeExtension(shellStore.get().resolvedTheme)) });
    view.scrollDOM.scrollTop = tab.scrollTop;
    // An editor that mounts late (it loads after the first paint) leaves the focus to an open
    // palette or dialog.
    if (!overlayOpen()) view.focus();
  }, [tab.id]);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: themeCompartment.reconfigure(themeExtension(resolvedTheme)) });
  }, [resolvedTheme]);

  // Completion follows the pair (tab, connection); a map that arrives late is dropped.
  useEffect(() => {
    const key = `${tab.id}|${tab.connId}`;
    let current = true;
    void completionFor(tab.connId).then((map) => {
      const view = viewRef.current;
      if (!current || !view || `${shownTab.current}|${tabs.find(shownTab.current)?.connId}` !== key) return;
      view.dispatch({ effects: languageCompartment.reconfigure(languageExtension(map)) });
    });
    return () => {
      current = false;
    };
  }, [tab.id, tab.connId, completionVersion]);

  // Mark the server's error position (or the failing statement of a script) while the text is
  // what was run.
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const base = errorBase.get(tab.id);
    const position = tab.result?.kind === 'error' ? markedPosition(tab.result.error) : undefined;
    const doc = view.state.doc.toString();
    const range = base && position && base.content === doc ? errorRange(doc, base.offset, position) : null;
    view.dispatch({ effects: setErrorMark.of(range) });
  }, [tab.id, tab.result]);

  return <div className="q-editor" ref={host} data-code-editor />;
}

