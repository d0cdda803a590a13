import { describe, expect, it } from 'vitest';
import type { TransactionState } from '../bridge';
import { closingQuestion, listNames, type ClosingAction, type ClosingTab } from './closing_model';

const tab = (id: string, txState: TransactionState = 'idle', dirty = false): ClosingTab => ({ id, title: `Query ${id}`, txState, dirty });

// The question reduced to what decides the user's options.
function decision(action: ClosingAction, tabs: ClosingTab[]) {
  const q = closingQuestion(action, tabs);
  if (!q) return 'proceed';
  return { kind: q.kind, title: q.title, choices: q.choices.map((c) => c.label), default: q.choices.find((c) => c.id === q.defaultId)?.label ?? 'Cancel', tabIds: q.kind === 'transaction' ? q.tabIds : undefined };
}

const rollbackOrCommit = { kind: 'transaction', title: 'Open transaction', choices: ['Commit', 'Roll back'], default: 'Roll back' };
const rollbackOnly = { kind: 'transaction', title: 'Open transaction', choices: ['Roll back'], default: 'Roll back' };

describe('what to ask before tabs go away', () => {
  it.each<{ what: string; action: ClosingAction; tabs: ClosingTab[]; want: unknown }>([
    { what: 'closing an empty idle tab asks nothing', action: 'closeTab', tabs: [tab('1')], want: 'proceed' },
    { what: 'closing a tab with SQL asks about the SQL', action: 'closeTab', tabs: [tab('1', 'idle', true)], want: { kind: 'unsaved', title: 'Close tab?', choices: ['Close tab'], default: 'Cancel' } },
    { what: 'closing a tab in a transaction offers roll back and commit', action: 'closeTab', tabs: [tab('1', 'inTransaction', true)], want: { ...rollbackOrCommit, tabIds: ['1'] } },
    { what: 'closing a tab whose transaction failed offers only roll back', action: 'closeTab', tabs: [tab('1', 'failed', true)], want: { ...rollbackOnly, tabIds: ['1'] } },
    { what: 'disconnecting idle tabs without SQL asks nothing', action: 'disconnect', tabs: [tab('1'), tab('2')], want: 'proceed' },
    {
      what: 'disconnecting with SQL asks about the SQL',
      action: 'disconnect',
      tabs: [tab('1'), tab('2', 'idle', true)],
      want: { kind: 'unsaved', title: 'Close connection?', choices: ['Close connection'], default: 'Cancel' },
    },
    {
      what: 'disconnecting asks about the tabs with transactions only',
      action: 'disconnect',
      tabs: [tab('1', 'inTransaction'), tab('2', 'idle', true), tab('3', 'inTransaction')],
      want: { ...rollbackOrCommit, tabIds: ['1', '3'] },
    },
    { what: 'one failed transaction among several offers only roll back', action: 'disconnect', tabs: [tab('1', 'inTransaction'), tab('2', 'failed')], want: { ...rollbackOnly, tabIds: ['1', '2'] } },
    { what: 'quitting with SQL but no transaction asks nothing', action: 'quit', tabs: [tab('1', 'idle', true)], want: 'proceed' },
    { what: 'reopening a connection with SQL but no transaction asks nothing', action: 'reopen', tabs: [tab('1', 'idle', true)], want: 'proceed' },
    { what: 'reopening a connection asks about its transactions', action: 'reopen', tabs: [tab('1', 'inTransaction', true), tab('2')], want: { ...rollbackOrCommit, tabIds: ['1'] } },
    { what: 'quitting with a transaction asks about it', action: 'quit', tabs: [tab('1', 'idle', true), tab('2', 'inTransaction', true)], want: { ...rollbackOrCommit, tabIds: ['2'] } },
  ])('$what', ({ action, tabs, want }) => {
    expect(decision(action, tabs)).toEqual(want);
  });

  it.each<{ what: string; action: ClosingAction; tabs: ClosingTab[]; body: string }>([
    {
      what: 'one open transaction, its SQL going with the tab',
      action: 'closeTab',
      tabs: [tab('1', 'inTransaction', true)],
      body: '“Query 1” has an open transaction. Roll it back or commit it before the tab closes? Its unsaved SQL will be discarded.',
    },
    {
      what: 'a failed transaction',
      action: 'closeTab',
      tabs: [tab('1', 'failed')],
      body: 'The transaction of “Query 1” has failed and can only be rolled back. Roll it back before the tab closes?',
    },
    {
      what: 'several tabs of a connection',
      action: 'disconnect',
      tabs: [tab('1', 'inTransaction', true), tab('2', 'failed'), tab('3', 'failed')],
      body:
        '“Query 1”, “Query 2” and “Query 3” have open transactions. The transactions of “Query 2” and “Query 3” have failed and can only be rolled back. ' +
        'Roll them back before disconnecting? Unsaved SQL in the connection’s query tabs will be discarded.',
    },
    {
      what: 'several failed transactions',
      action: 'quit',
      tabs: [tab('1', 'failed'), tab('2', 'failed')],
      body: 'The transactions of “Query 1” and “Query 2” have failed and can only be rolled back. Roll them back before quitting?',
    },
    { what: 'quitting does not speak of SQL', action: 'quit', tabs: [tab('1', 'inTransaction', true)], body: '“Query 1” has an open transaction. Roll it back or commit it before quitting?' },
  ])('the question names the tabs: $what', ({ action, tabs, body }) => {
    expect(closingQuestion(action, tabs)?.body).toBe(body);
  });

  it.each([
    [[], ''],
    [['A'], '“A”'],
    [['A', 'B'], '“A” and “B”'],
    [['A', 'B', 'C'], '“A”, “B” and “C”'],
  ])('lists %j as %s', (titles, want) => {
    expect(listNames(titles)).toBe(want);
  });
});
