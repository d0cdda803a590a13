// Closing tabs, closing a connection's tabs and quitting, asking first when an open
// transaction, unsaved SQL or a table tab's staged changes would be lost (closing_model.ts
// decides what to ask about sessions). A query tab that goes away, however it goes, ends its
// server session.

import { errorText, QueryService } from '../bridge';
import { forgetTableTab, pendingText, stagedCount } from '../tabledata';
import { choiceDialog, messageBox } from '../ui';
import { closingQuestion, type ClosingAction } from './closing_model';
import { transactionOf, txStateAfterFailure } from './outcome';
import { errorBase, forgetStream, runEnded } from './runner';
import { editorStates, tabs } from './state';
import { isDirty, type Tab } from './tabs';

// Forgets what the page keeps of a tab that goes away: a running statement is cancelled and
// a query tab's server session ends (failures ignored: the session ends with its connection).
function forget(tab: Tab): void {
  if (tab.running) QueryService.CancelQuery(tab.id).catch(() => {});
  forgetStream(tab.id);
  errorBase.delete(tab.id);
  editorStates.delete(tab.id);
  if (tab.kind === 'query') QueryService.CloseSession(tab.id, tab.connId).catch(() => {});
  forgetTableTab(tab.id);
}

// True when closing `tab` loses no staged table changes, or the user chose to discard them.
async function discardStaged(tab: Tab): Promise<boolean> {
  const n = stagedCount(tab.id);
  if (n === 0) return true;
  const answer = await choiceDialog({
    title: 'Close tab?',
    body: `“${tab.title}” has ${pendingText(n)}. Closing the tab discards them.`,
    choices: [{ id: 'discard', label: 'Discard changes', tone: 'danger' }],
    defaultId: null,
  });
  return answer === 'discard';
}

// Ends the transactions of the tabs by running `sql` in their sessions, one tab after another;
// a running statement is cancelled and waited for first. False, after saying why, when a
// COMMIT failed or found a failed transaction (which it rolls back); a failed ROLLBACK does
// not stop anything, since ending the session rolls back too.
async function endTransactions(ids: string[], sql: 'COMMIT' | 'ROLLBACK'): Promise<boolean> {
  for (const id of ids) {
    const tab = tabs.find(id);
    if (!tab) continue;
    if (tab.running) {
      QueryService.CancelQuery(id).catch(() => {});
      await runEnded(id);
    }
    tabs.update(id, { running: true });
    try {
      const result = await QueryService.ExecuteQueryOn(id, tab.connId, sql);
      tabs.update(id, { txState: transactionOf(result?.transactionState) ?? 'idle' });
      if (sql === 'COMMIT' && result?.commandTag === 'ROLLBACK') {
        messageBox(`The transaction of “${tab.title}” had failed: COMMIT rolled it back.`);
        return false;
      }
    } catch (err) {
      tabs.update(id, { txState: txStateAfterFailure(tabs.find(id)?.txState ?? tab.txState, err) });
      if (sql === 'COMMIT') {
        messageBox(`COMMIT failed in “${tab.title}”: ${errorText(err)}`);
        return false;
      }
      console.warn(`quorvel: ROLLBACK in ${tab.title}:`, errorText(err));
    } finally {
      tabs.update(id, { running: false });
    }
  }
  return true;
}

// Asks what `action` needs to ask about `involved` and ends their transactions as answered;
// true when the action may go on.
async function settle(action: ClosingAction, involved: Tab[]): Promise<boolean> {
  const question = closingQuestion(
    action,
    involved.filter((t) => t.kind === 'query').map((t) => ({ id: t.id, title: t.title, txState: t.txState, dirty: isDirty(t) })),
  );
  if (!question) return true;
  const { title, body, choices, defaultId } = question;
  const answer = await choiceDialog({ title, body, choices, defaultId });
  if (answer === null) return false;
  if (question.kind === 'unsaved') return true;
  return endTransactions(question.tabIds, answer === 'commit' ? 'COMMIT' : 'ROLLBACK');
}

// Closes a tab, asking first when it has an open transaction, holds SQL or staged changes.
export async function closeTab(id: string): Promise<void> {
  const tab = tabs.find(id);
  if (!tab || !(await discardStaged(tab)) || !(await settle('closeTab', [tab]))) return;
  const now = tabs.find(id);
  if (!now) return;
  forget(now);
  tabs.close(id);
}

// Asks what closing the connection would lose; true when it may close (its tabs' transactions
// have then been ended as answered).
export function settleConnectionTabs(connId: string): Promise<boolean> {
  return settle('disconnect', tabs.tabsOf(connId));
}

// Asks about the open transactions of the connection's tabs before it is opened again (safe mode
// switched, "Connect" on an open profile): the tabs and their SQL stay, their sessions do not.
// True when it may be reopened (the transactions have then been ended as answered).
export function settleReopen(connId: string): Promise<boolean> {
  return settle('reopen', tabs.tabsOf(connId));
}

// Asks about the open transactions of every connection's tabs; true when the application may
// quit (the transactions have then been ended as answered).
export function settleAllTabs(): Promise<boolean> {
  return settle('quit', tabs.all());
}

// Forgets every tab of a connection without asking.
export function dropConnectionTabs(connId: string): void {
  for (const tab of tabs.tabsOf(connId)) forget(tab);
  tabs.dropConnection(connId);
}
