// The apply dialog every designer ends in: shows the batch as the back end will run it, runs it
// in one transaction on the connection the designer was opened for, and tells the designer
// whether it was applied. Cancelling leaves the designer open with its input.

import { useEffect, useState } from 'react';
import { keys, parseLockTimeoutMs, readPref, shellStore } from '../app';
import { DDLService, errorText } from '../bridge';
import { emitPageEvent, Modal, toast } from '../ui';
import { Caveats } from './Caveats';
import { showDialogUntil } from './host';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:schema-changed': true;
  }
}

export interface ApplyRequest {
  // the dialog's title; "Apply changes" when empty
  title: string;
  statements: string[];
  // warnings shown above the SQL (for actions that have no dialog of their own to show them)
  caveats?: string[];
  // the object created or changed, named in "quorvel:schema-changed"
  affected?: { schema: string; name: string };
  // the connection to run on; the active connection when absent
  connId?: string;
}

// The text a failure shows: the message, or the inner `message` of a message that is itself a
// JSON object.
export function failureText(err: unknown): string {
  const text = errorText(err);
  if (text.startsWith('{') && text.includes('"message"')) {
    try {
      const inner = (JSON.parse(text) as { message?: unknown }).message;
      if (typeof inner === 'string') return inner;
    } catch {
      // not JSON after all: shown as it is
    }
  }
  return text;
}

// Opens the apply dialog; resolves true once the batch was committed, false when it was
// cancelled (after a failed run too: the user may correct the designer and try again).
export function openApplyDialog(request: ApplyRequest): Promise<boolean> {
  const connId = request.connId ?? shellStore.get().activeId;
  return showDialogUntil<boolean>((finish) => <ApplyDialog request={request} connId={connId} onDone={finish} />);
}

function ApplyDialog({ request, connId, onDone }: { request: ApplyRequest; connId: string; onDone: (applied: boolean) => void }) {
  const title = request.title || 'Apply changes';
  const [sql, setSql] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState('');

  useEffect(() => {
    let current = true;
    const fallback = request.statements.join(';\n\n');
    DDLService.Preview({ connId, statements: request.statements }).then(
      (p) => current && setSql(p?.sql || fallback),
      () => current && setSql(fallback),
    );
    return () => {
      current = false;
    };
  }, [request, connId]);

  const run = async () => {
    setRunning(true);
    setFailure('');
    try {
      const lockTimeoutMs = parseLockTimeoutMs(readPref(keys.ddlLockTimeout));
      const result = await DDLService.Execute({ connId, statements: request.statements, lockTimeoutMs });
      if (!result.committed) {
        setFailure('The changes were not applied.');
        return;
      }
      toast('Changes applied');
      emitPageEvent('quorvel:schema-changed', { connId, affected: request.affected });
      onDone(true);
    } catch (err) {
      setFailure(failureText(err));
    } finally {
      setRunning(false);
    }
  };

  return (
    <Modal label={title} className="q-apply-dialog" onCancel={() => !running && onDone(false)}>
      <h2 className="q-dialog-title">{title}</h2>
      <p className="q-dialog-hint">Review the SQL — it runs in a single transaction (all-or-nothing).</p>
      <Caveats caveats={request.caveats ?? []} />
      <pre className="q-apply-sql" aria-label="SQL to run">
        {sql ?? 'Loading preview…'}
      </pre>
      {failure && (
        <p className="q-apply-failure" role="alert">
          {failure}
        </p>
      )}
      <div className="q-actions">
        <button type="button" className="q-button" onClick={() => onDone(false)} disabled={running}>
          Cancel
        </button>
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={run} disabled={running}>
          {running ? 'Running…' : 'Run'}
        </button>
      </div>
    </Modal>
  );
}
