// The common end of every designer and object action: a build that failed is reported, an empty
// one says there is nothing to do, and anything else goes to the apply dialog.

import { toast } from '../ui';
import { openApplyDialog, type ApplyRequest } from './ApplyDialog';
import type { Built } from './sql_blocks';

// Opens the apply dialog for what was built; resolves true once it was applied. A failed build
// is shown by `onError` (a toast when absent) and an empty one by the toast "No changes to apply".
export async function applyBuilt(b: Built, request: Omit<ApplyRequest, 'statements'>, onError: (message: string) => void = toast): Promise<boolean> {
  if (!b.ok) {
    onError(b.error);
    return false;
  }
  if (b.statements.length === 0) {
    toast('No changes to apply');
    return false;
  }
  return openApplyDialog({ ...request, statements: b.statements });
}

// An action that opens no dialog of its own shows its warnings in the apply dialog.
export function applyAction(b: Built, request: Omit<ApplyRequest, 'statements' | 'caveats'>): Promise<boolean> {
  return applyBuilt(b, { ...request, caveats: b.ok ? b.caveats : [] });
}
