// The database's objects as the page shows them: the schema browser, "Go to Object…" over the
// connection's search index, and the DDL viewer (loaded with the code editor on first use).
import { lazy } from 'react';
import './schema.css';
export { SchemaTree } from './SchemaTree';
export { clearTree, reloadTree, revealObject } from './tree_state';
export { ObjectSearch, openObjectSearch } from './ObjectSearch';
export { dropObjectIndex } from './object_index';
export type { DdlObject } from './DdlViewer';
export const DdlViewer = lazy(() => import('./DdlViewer').then((m) => ({ default: m.DdlViewer })));
