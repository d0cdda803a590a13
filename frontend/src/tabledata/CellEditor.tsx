// The in-place editor of a grid cell. A bool cell offers TRUE, FALSE and NULL (choosing
// commits at once); any other cell a text field with the cell's text selected (empty for NULL
// and for a new row's default) and a "∅" button that commits NULL. Enter commits, Escape
// closes, Tab and Shift+Tab commit and move to the next or previous column, and leaving the
// field commits. Only typed text or an explicit choice commits: closing an untouched field
// keeps the cell as it was, NULL and default included.

import { useEffect, useRef, useState } from 'react';
import type { ValueKind } from './values';

// How the editor ended: `commit` with `value` when something was chosen or typed, and the
// column step asked for by Tab (1) or Shift+Tab (-1), else 0.
export interface EditorEnd {
  commit: boolean;
  value: unknown;
  step: -1 | 0 | 1;
}

interface Props {
  kind: ValueKind;
  // the cell's text as the field starts with it
  initial: string;
  onEnd: (end: EditorEnd) => void;
}

export function CellEditor({ kind, initial, onEnd }: Props) {
  const ended = useRef(false);
  // Ends the editor once; later blur events of the field going away are ignored.
  const end = (commit: boolean, value: unknown, step: -1 | 0 | 1 = 0) => {
    if (ended.current) return;
    ended.current = true;
    onEnd({ commit, value, step });
  };
  return kind === 'bool' ? <BoolChoice initial={initial} end={end} /> : <TextField kind={kind} initial={initial} end={end} />;
}

type End = (commit: boolean, value: unknown, step?: -1 | 0 | 1) => void;

const stepOf = (e: React.KeyboardEvent): -1 | 1 => (e.shiftKey ? -1 : 1);

function TextField({ kind, initial, end }: { kind: ValueKind; initial: string; end: End }) {
  const field = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(initial);
  const typed = useRef(false);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      e.stopPropagation();
    }
    if (e.key === 'Enter') end(typed.current, text);
    else if (e.key === 'Escape') end(false, null);
    else if (e.key === 'Tab') end(typed.current, text, stepOf(e));
  };

  return (
    <span className="q-td-editor">
      <input
        ref={field}
        className="q-td-editor-field"
        aria-label="Cell value"
        value={text}
        inputMode={kind === 'number' ? 'decimal' : undefined}
        spellCheck={false}
        onChange={(e) => {
          typed.current = true;
          setText(e.target.value);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => end(typed.current, text)}
      />
      <button
        type="button"
        className="q-td-editor-null"
        title="Set NULL"
        aria-label="Set NULL"
        // keeps the field focused, so that its blur does not end the editor first
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => end(true, null)}
      >
        ∅
      </button>
    </span>
  );
}

const choices: { label: string; value: boolean | null }[] = [
  { label: 'TRUE', value: true },
  { label: 'FALSE', value: false },
  { label: 'NULL', value: null },
];

function BoolChoice({ initial, end }: { initial: string; end: End }) {
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const current = choices.findIndex((c) => c.label === initial.toUpperCase());
    box.current?.querySelectorAll('button')[Math.max(0, current)]?.focus();
  }, []);
  return (
    <span
      ref={box}
      className="q-td-editor q-td-bool"
      role="group"
      aria-label="Cell value"
      onKeyDown={(e) => {
        if (e.key === 'Escape' || e.key === 'Tab') {
          e.preventDefault();
          e.stopPropagation();
          end(false, null, e.key === 'Tab' ? stepOf(e) : 0);
        }
      }}
      onBlur={(e) => {
        if (!box.current?.contains(e.relatedTarget as Node | null)) end(false, null);
      }}
    >
      {choices.map((c) => (
        <button key={c.label} type="button" className="q-td-bool-choice" onClick={() => end(true, c.value)}>
          {c.label}
        </button>
      ))}
    </span>
  );
}
