// A modal dialog: a backdrop, focus kept inside while open and given back on close.
// Escape and a press that starts and ends on the backdrop call onCancel — except while a form
// inside holds changes (DiscardGuard): then the dialog first asks "Discard changes?", with
// the focus on "Keep editing" (Escape keeps editing too), and the form stays as it was until
// the user discards.

import { createContext, useCallback, useContext, useEffect, useId, useRef, useState, type ReactNode } from 'react';

const focusable = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

const GuardContext = createContext<((id: string, dirty: boolean) => void) | null>(null);

// Placed inside a modal's form: marks the modal as holding changes that a cancel by Escape or
// the backdrop would throw away, while `dirty` is true (fields that differ from what the form
// opened with). Renders nothing.
export function DiscardGuard({ dirty }: { dirty: boolean }): null {
  const report = useContext(GuardContext);
  const id = useId();
  useEffect(() => {
    report?.(id, dirty);
    return () => report?.(id, false);
  }, [report, id, dirty]);
  return null;
}

export function Modal({ label, onCancel, children, className = '' }: { label: string; onCancel: () => void; children: ReactNode; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const pressedOnBackdrop = useRef(false);
  const dirtyForms = useRef(new Set<string>());
  const focusBeforeAsking = useRef<HTMLElement | null>(null);
  const [asking, setAsking] = useState(false);
  // Taken while rendering, before a field inside can take the focus on mount.
  const [focusBefore] = useState(() => document.activeElement as HTMLElement | null);
  const report = useCallback((id: string, dirty: boolean) => {
    if (dirty) dirtyForms.current.add(id);
    else dirtyForms.current.delete(id);
  }, []);

  useEffect(() => {
    const el = box.current;
    if (el && !el.contains(document.activeElement)) {
      const first = el.querySelector<HTMLElement>('[data-autofocus]') ?? el.querySelector<HTMLElement>(focusable);
      (first ?? el).focus();
    }
    return () => {
      if (focusBefore && document.contains(focusBefore)) focusBefore.focus();
    };
  }, []);

  // Cancelling by Escape or the backdrop: asks first while a form holds changes.
  const requestCancel = () => {
    if (dirtyForms.current.size === 0) {
      onCancel();
      return;
    }
    focusBeforeAsking.current = document.activeElement as HTMLElement | null;
    setAsking(true);
  };
  const keepEditing = () => setAsking(false);
  // Back to the form: the focus returns where it was.
  useEffect(() => {
    const el = focusBeforeAsking.current;
    if (asking || !el) return;
    focusBeforeAsking.current = null;
    (document.contains(el) ? el : box.current)?.focus();
  }, [asking]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      if (asking) keepEditing();
      else requestCancel();
      return;
    }
    if (e.key !== 'Tab' || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(focusable)].filter((n) => n.offsetParent !== null);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className="q-backdrop"
      data-modal="true"
      onMouseDown={(e) => (pressedOnBackdrop.current = e.target === e.currentTarget)}
      onMouseUp={(e) => {
        if (pressedOnBackdrop.current && e.target === e.currentTarget && !asking) requestCancel();
        pressedOnBackdrop.current = false;
      }}
    >
      <div ref={box} className={`q-dialog ${className}`} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} onKeyDown={onKeyDown}>
        <GuardContext.Provider value={report}>
          <div className="q-dialog-content" hidden={asking}>
            {children}
          </div>
        </GuardContext.Provider>
        {asking && <DiscardQuestion onKeep={keepEditing} onDiscard={onCancel} />}
      </div>
    </div>
  );
}

function DiscardQuestion({ onKeep, onDiscard }: { onKeep: () => void; onDiscard: () => void }) {
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => keep.current?.focus(), []);
  return (
    <div className="q-discard" role="alertdialog" aria-label="Discard changes?">
      <h2 className="q-dialog-title">Discard changes?</h2>
      <p className="q-dialog-body">What you entered in this dialog will be lost.</p>
      <div className="q-actions">
        <button type="button" ref={keep} className="q-button q-button-primary" onClick={onKeep}>
          Keep editing
        </button>
        <button type="button" className="q-button q-button-danger" onClick={onDiscard}>
          Discard
        </button>
      </div>
    </div>
  );
}
