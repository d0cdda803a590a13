// The CodeMirror set-up shared by the SQL editor and the read-only DDL viewer: PostgreSQL mode
// with lower-case keyword completion and schema completion, colours from the page's theme,
// a mark for the server's error position, Tab to indent (Escape, then Tab, moves the focus on),
// and the shell's shortcuts for the keys the editor does not bind itself.

import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { PostgreSQL, sql, type SQLNamespace } from '@codemirror/lang-sql';
import { bracketMatching, HighlightStyle, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, Prec, StateEffect, StateField, type Extension } from '@codemirror/state';
import { Decoration, drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers, placeholder } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';
import { commandOfPress, commands, styleNonce } from '../app';

// Token colours come from the stylesheet, so both themes share one style.
const highlight = HighlightStyle.define([
  { tag: [t.keyword, t.operatorKeyword, t.modifier], color: 'var(--q-code-keyword)', fontWeight: '600' },
  { tag: [t.typeName, t.standard(t.name)], color: 'var(--q-code-type)' },
  { tag: [t.string, t.special(t.string)], color: 'var(--q-code-string)' },
  { tag: [t.number, t.bool, t.null], color: 'var(--q-code-number)' },
  { tag: [t.lineComment, t.blockComment, t.comment], color: 'var(--q-code-comment)', fontStyle: 'italic' },
  { tag: [t.operator, t.punctuation, t.bracket], color: 'var(--q-code-punct)' },
  { tag: t.special(t.name), color: 'var(--q-code-special)' },
]);

function themeFor(dark: boolean): Extension {
  return EditorView.theme(
    {
      '&': { height: '100%', fontSize: '0.85rem', backgroundColor: 'var(--q-bg)', color: 'var(--q-text)' },
      '.cm-scroller': { fontFamily: 'var(--q-font-mono)', lineHeight: '1.5' },
      '.cm-content': { caretColor: 'var(--q-accent)' },
      '.cm-gutters': { backgroundColor: 'var(--q-surface)', color: 'var(--q-muted)', borderRight: '1px solid var(--q-border)' },
      '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--q-code-active-line)' },
      '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': { backgroundColor: 'var(--q-code-selection) !important' },
      '.cm-tooltip': { backgroundColor: 'var(--q-surface-raised)', border: '1px solid var(--q-border)', color: 'var(--q-text)' },
      '.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: 'var(--q-accent-soft)', color: 'var(--q-text)' },
      '.cm-placeholder': { color: 'var(--q-muted)' },
      '.cm-error-position': { textDecoration: 'underline wavy var(--q-danger)', backgroundColor: 'var(--q-code-error-bg)' },
    },
    { dark },
  );
}

export const themeCompartment = new Compartment();
export const languageCompartment = new Compartment();

export function themeExtension(resolved: 'dark' | 'light'): Extension {
  return themeFor(resolved === 'dark');
}

// The names the editor completes: schemas with their tables, views and functions, and the
// schema unqualified names belong to.
export interface CompletionMap {
  namespace: Record<string, SQLNamespace>;
  defaultSchema: string;
}

const noNames: CompletionMap = { namespace: {}, defaultSchema: 'public' };

// PostgreSQL mode with lower-case keywords and the given schema completion.
export function languageExtension(map: CompletionMap = noNames): Extension {
  return sql({ dialect: PostgreSQL, upperCaseKeywords: false, schema: map.namespace, defaultSchema: map.defaultSchema });
}

// Marks the character range [from, to) as the server's error position; null clears the mark.
export const setErrorMark = StateEffect.define<{ from: number; to: number } | null>();

const errorMarkField = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = tr.docChanged ? Decoration.none : marks;
    for (const e of tr.effects) {
      if (!e.is(setErrorMark)) continue;
      next = e.value && e.value.to > e.value.from ? Decoration.set([Decoration.mark({ class: 'cm-error-position' }).range(e.value.from, e.value.to)]) : Decoration.none;
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The shell's shortcuts, below every binding of the editor: a press the editor leaves alone
// runs the command whose shortcut it is (the page-wide handler then sees it handled).
const shellShortcuts = Prec.lowest(
  keymap.of([
    {
      any(_view, event) {
        const command = commandOfPress(event);
        if (!command) return false;
        event.preventDefault();
        commands.run(command.id);
        return true;
      },
    },
  ]),
);

export interface EditorOptions {
  theme: 'dark' | 'light';
  readOnly?: boolean;
  // Highest-precedence key bindings (mod+Enter to run).
  topKeys?: Extension;
  onContextMenu?: (event: MouseEvent, view: EditorView) => void;
  completion?: CompletionMap;
}

// The page's security policy allows the editor's style elements by the page's nonce only; every
// view must carry it from its first state on.
export function styleNonceExtension(): Extension {
  return EditorView.cspNonce.of(styleNonce() ?? '');
}

// The extensions of one editor state.
export function editorExtensions(o: EditorOptions): Extension[] {
  const out: Extension[] = [
    o.topKeys ?? [],
    lineNumbers(),
    highlightActiveLineGutter(),
    drawSelection(),
    syntaxHighlighting(highlight),
    bracketMatching(),
    highlightSelectionMatches(),
    themeCompartment.of(themeExtension(o.theme)),
    languageCompartment.of(languageExtension(o.completion)),
    errorMarkField,
    EditorView.contentAttributes.of({ 'aria-label': o.readOnly ? 'DDL' : 'SQL editor' }),
    styleNonceExtension(),
    shellShortcuts,
  ];
  if (o.readOnly) {
    out.push(EditorState.readOnly.of(true), EditorView.editable.of(false), keymap.of([...defaultKeymap, ...searchKeymap]));
  } else {
    out.push(
      history(),
      indentOnInput(),
      closeBrackets(),
      autocompletion(),
      highlightActiveLine(),
      placeholder('-- Enter your SQL query here\nSELECT 1;'),
      keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...completionKeymap, indentWithTab]),
    );
  }
  if (o.onContextMenu) {
    const onContextMenu = o.onContextMenu;
    out.push(
      EditorView.domEventHandlers({
        contextmenu: (event, view) => {
          event.preventDefault();
          onContextMenu(event, view);
          return true;
        },
      }),
    );
  }
  return out;
}
