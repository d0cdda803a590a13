// Saving a table data tab's staged changes: preview, review, apply — one transaction on the
// back end. The staged changes are the caller's to clear, and only after "saved".

import { BridgeError, EditService, errorText, type ApplyRequest, type ChangeCounts, type PreviewResult } from '../bridge';

export type SaveOutcome =
  | { kind: 'saved'; counts: ChangeCounts }
  | { kind: 'cancelled' }
  // the preview or the apply failed and nothing was written
  | { kind: 'failed'; message: string }
  // the commit's fate is unknown: the changes may have been written
  | { kind: 'unknown'; message: string };

// Runs the save of `request`: asks `review` with the back end's preview, applies when it
// answers true. Never rejects.
export async function saveChanges(request: ApplyRequest, review: (preview: PreviewResult) => Promise<boolean>): Promise<SaveOutcome> {
  let preview: PreviewResult;
  try {
    preview = await EditService.PreviewChanges(request);
  } catch (err) {
    return { kind: 'failed', message: errorText(err) };
  }
  if (!preview) return { kind: 'failed', message: 'No response from backend.' };
  if (!(await review(preview))) return { kind: 'cancelled' };
  try {
    const result = await EditService.ApplyChanges(request);
    return { kind: 'saved', counts: result?.counts ?? preview.counts };
  } catch (err) {
    const unknown = err instanceof BridgeError && err.code === 'outcome_unknown';
    return { kind: unknown ? 'unknown' : 'failed', message: errorText(err) };
  }
}
