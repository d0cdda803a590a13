// The SQL code editor of the view and function designers: the project's editor set-up with line
// numbers, highlighting and completion, editable, following the page's theme. Its run key does
// nothing here (the designer's own button runs). Loaded on first use only, through SqlField.

import { EditorState } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { useEffect, useRef } from 'react';
import { shellStore } from '../app';
import { editorExtensions, themeCompartment, themeExtension } from '../editor';
import { useStore } from '../ui';

export interface SqlEditorProps {
  label: string;
  // the text the editor opens with; later changes of the prop are not taken over
  initial: string;
  onChange: (text: string) => void;
}

const swallowRun = keymap.of([{ key: 'Mod-Enter', run: () => true }]);

export default function SqlEditor({ label, initial, onChange }: SqlEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const changed = useRef(onChange);
  changed.current = onChange;
  const { resolvedTheme } = useStore(shellStore);

  useEffect(() => {
    if (!host.current) return;
    const v = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: initial,
        extensions: [
          editorExtensions({ theme: shellStore.get().resolvedTheme, topKeys: swallowRun }),
          EditorView.contentAttributes.of({ 'aria-label': label }),
          EditorView.updateListener.of((u) => u.docChanged && changed.current(u.state.doc.toString())),
        ],
      }),
    });
    view.current = v;
    return () => {
      v.destroy();
      view.current = null;
    };
    // made once: from then on the text is the editor's own
  }, []);

  useEffect(() => {
    view.current?.dispatch({ effects: themeCompartment.reconfigure(themeExtension(resolvedTheme)) });
  }, [resolvedTheme]);

  return <div ref={host} className="q-designer-editor" data-testid="designer-sql-editor" />;
}
