// What to ask before tabs go away — one tab closing, a connection closing with its tabs, the
// application quitting — or before their sessions do (a connection opened again: safe mode
// switched, "Connect" on an open profile), so that neither an open transaction nor typed SQL is
// lost unasked. One question at most: an open transaction is asked about first, and the
// question says when unsaved SQL goes with the tabs; without a transaction, unsaved SQL is asked
// about alone (quit and reopen ask only about transactions: the SQL stays).

import type { TransactionState } from '../bridge';
import type { Choice } from '../ui';

export type ClosingAction = 'closeTab' | 'disconnect' | 'quit' | 'reopen';

// What the question needs of each tab that goes away.
export interface ClosingTab {
  id: string;
  title: string;
  txState: TransactionState;
  // holds unsaved SQL
  dirty: boolean;
}

export type ClosingQuestion =
  // Answers "rollback" (the default) or "commit"; `tabIds` are the tabs to end the transaction of.
  | { kind: 'transaction'; title: string; body: string; choices: Choice[]; defaultId: 'rollback'; tabIds: string[] }
  // Answers "discard"; "Cancel" has the focus.
  | { kind: 'unsaved'; title: string; body: string; choices: Choice[]; defaultId: null };

const rollback: Choice = { id: 'rollback', label: 'Roll back', tone: 'primary' };
const commit: Choice = { id: 'commit', label: 'Commit' };

const when: Record<ClosingAction, string> = { closeTab: 'before the tab closes', disconnect: 'before disconnecting', quit: 'before quitting', reopen: 'before the connection is opened again' };

const unsavedNote: Record<ClosingAction, string> = {
  closeTab: ' Its unsaved SQL will be discarded.',
  disconnect: ' Unsaved SQL in the connection’s query tabs will be discarded.',
  quit: '',
  reopen: '',
};

const unsaved: Record<ClosingAction, { title: string; body: string; label: string } | null> = {
  closeTab: { title: 'Close tab?', body: 'This tab has unsaved SQL. Close it and discard the changes?', label: 'Close tab' },
  disconnect: { title: 'Close connection?', body: 'This connection has unsaved query tab(s). Close it and discard them?', label: 'Close connection' },
  quit: null,
  reopen: null,
};

// “A”, “A” and “B”, “A”, “B” and “C”.
export function listNames(titles: string[]): string {
  const quoted = titles.map((t) => `“${t}”`);
  return quoted.length < 2 ? (quoted[0] ?? '') : `${quoted.slice(0, -1).join(', ')} and ${quoted[quoted.length - 1]}`;
}

// The question to ask before `tabs` go away by `action`; null when nothing is at stake.
// A failed transaction can only be rolled back, so "Commit" is offered only when none failed.
export function closingQuestion(action: ClosingAction, tabs: ClosingTab[]): ClosingQuestion | null {
  const open = tabs.filter((t) => t.txState !== 'idle');
  const dirty = tabs.some((t) => t.dirty);
  if (open.length === 0) {
    const ask = unsaved[action];
    if (!ask || !dirty) return null;
    return { kind: 'unsaved', title: ask.title, body: ask.body, choices: [{ id: 'discard', label: ask.label, tone: 'danger' }], defaultId: null };
  }
  const failed = open.filter((t) => t.txState === 'failed');
  const one = open.length === 1;
  const failedText = `${failed.length === 1 ? 'The transaction of' : 'The transactions of'} ${listNames(failed.map((t) => t.title))} ${failed.length === 1 ? 'has' : 'have'} failed and can only be rolled back.`;
  let body = failed.length === open.length ? failedText : `${listNames(open.map((t) => t.title))} ${one ? 'has an open transaction' : 'have open transactions'}.`;
  if (failed.length > 0 && failed.length < open.length) body += ` ${failedText}`;
  const it = one ? 'it' : 'them';
  body += failed.length > 0 ? ` Roll ${it} back ${when[action]}?` : ` Roll ${it} back or commit ${it} ${when[action]}?`;
  if (dirty) body += unsavedNote[action];
  return {
    kind: 'transaction',
    title: 'Open transaction',
    body,
    choices: failed.length > 0 ? [rollback] : [commit, rollback],
    defaultId: 'rollback',
    tabIds: open.map((t) => t.id),
  };
}
