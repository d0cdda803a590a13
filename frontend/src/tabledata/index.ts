// The table data view: a tab of the query workspace that pages through a table and stages
// edits, new rows and deletes until they are reviewed and applied in one transaction.
import './table_data.css';
export { TableDataView } from './TableDataView';
export { installTableData } from './install';
export type { TableTabRequest } from './install';
export { forgetTableTab, stagedCount } from './memory';
export { pendingText } from './pager';
