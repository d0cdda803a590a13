// The table data view: a tab of the query workspace that pages through a table and stages
// edits, new rows and deletes until they are reviewed and applied in one transaction.
import { lazy } from 'react';
import './table_data.css';
// Loaded with the first table tab, so that the start script stays small.
export const TableDataView = lazy(() => import('./TableDataView').then((m) => ({ default: m.TableDataView })));
export { installTableData } from './install';
export type { TableTabRequest } from './install';
export { forgetTableTab, stagedCount } from './memory';
export { pendingText } from './pager';
