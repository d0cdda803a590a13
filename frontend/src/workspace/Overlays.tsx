// The workspace's panels, shown above whatever view is routed.
import { useStore } from '../ui';
import { HistoryPanel } from './HistoryPanel';
import { SavedPanel } from './SavedPanel';
import { panels } from './state';

export function WorkspaceOverlays() {
  const { history, saved } = useStore(panels);
  return (
    <>
      {history && <HistoryPanel />}
      {saved && <SavedPanel />}
    </>
  );
}
