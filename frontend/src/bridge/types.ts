// Records shared by the bridge and the views, with the JSON keys the back end uses.

// A file-type filter of the save and open dialogs (keys are the field names).
export interface FileFilter {
  Display: string;
  Pattern: string;
}

// Browser mode: the back end asks the page for a file path in place of a native dialog.
// Answered with answerDialog(id, path); an empty path means cancelled.
export interface DialogRequest {
  id: DialogId;
  kind: 'save' | 'open';
  title: string;
  defaultName: string;
  filters: FileFilter[] | null;
}

export type DialogId = number | string;

// Payload types of the back-end events the page knows by name. Events not listed here are
// delivered with an `unknown` payload.
export interface BridgeEventMap {
  'window:fullscreen': boolean;
  'window:closeRequested': null;
  'dialog:open': DialogRequest;
  'connection:state': ConnectionStateInfo;
  'query:start': QueryStartEvent;
  'query:chunk': QueryChunkEvent;
  'query:end': QueryEndEvent;
  'export:progress': ExportProgress;
}

// A saved connection profile. Secrets travel only when the profile is saved or tested; keys
// that are empty or false may be absent.
export interface ConnectionProfile {
  id: string;
  name: string;
  host: string;
  port: number;
  database: string;
  username: string;
  password: string;
  ssl_mode: string;
  group?: string;
  color?: string;
  ssh_enabled?: boolean;
  ssh_host?: string;
  ssh_port?: number;
  ssh_user?: string;
  ssh_auth_method?: string;
  ssh_key_path?: string;
  ssh_known_hosts_policy?: string;
  ssh_password?: string;
  ssh_passphrase?: string;
  sslrootcert?: string;
  sslcert?: string;
  sslkey?: string;
  sslpassword?: string;
  read_only?: boolean;
  // From the back end only: which secrets are stored (ListConnections carries no secret, only
  // these), and why a stored secret could not be read (it must be entered again).
  has_password?: boolean;
  has_ssh_password?: boolean;
  has_ssh_passphrase?: boolean;
  has_sslpassword?: boolean;
  secret_error?: string;
  // To the back end only: remove the stored secret (an empty one alone keeps it).
  forget_password?: boolean;
  forget_ssh_secret?: boolean;
  forget_sslpassword?: boolean;
}

export type ConnectionStateName = 'disconnected' | 'connecting' | 'connected' | 'error';

// The active connection's state, and the payload of "connection:state" (which carries only
// conn_id, state, last_error and warning). `warning` is what a connected database warns about
// (its encoding is SQL_ASCII); absent when nothing.
export interface ConnectionStateInfo {
  conn_id?: string;
  state: ConnectionStateName | string;
  last_error?: string;
  profile_name?: string;
  server_version?: string;
  database?: string;
  read_only?: boolean;
  warning?: string;
}

// One open connection of the registry.
export interface ConnectionInfo {
  conn_id: string;
  profile_id: string;
  profile_name: string;
  host: string;
  port: number;
  database: string;
  state: ConnectionStateName | string;
  last_error?: string;
  server_version?: string;
  read_only: boolean;
  active: boolean;
  warning?: string;
}

export interface TestConnectionResult {
  success: boolean;
  version?: string;
  error?: string;
}

// How calls travel: the desktop window's WebKit message handler, or loopback HTTP.
export type TransportKind = 'desktop' | 'browser';

export interface Transport {
  readonly kind: TransportKind;
  // Calls service.method with positional arguments; resolves with the method's result or rejects
  // with a BridgeError.
  call(service: string, method: string, args: unknown[]): Promise<unknown>;
  // Makes sure events of this name reach the event hub (browser mode subscribes per name).
  listen(name: string): void;
  // Browser mode: answers a "dialog:open" request. Rejects with a BridgeError on failure.
  answerDialog(id: DialogId, path: string): Promise<void>;
}

// A result column: its name and type name (e.g. "int8"; "oid:N" for types without a name).
export interface QueryColumn {
  name: string;
  dataType: string;
}

// A tab's server session after a run: no transaction, one open, or one that failed (only
// ROLLBACK ends it).
export type TransactionState = 'idle' | 'inTransaction' | 'failed';

// A notice or warning the server sent during a run, e.g. WARNING "there is no transaction in
// progress".
export interface Notice {
  severity: string;
  code: string;
  message: string;
  detail?: string;
  hint?: string;
}

// One statement of a run that returned rows. `rows` only when the rows were collected (not
// streamed).
export interface ResultSet {
  columns: QueryColumn[];
  rowCount: number;
  truncated?: boolean;
  commandTag: string;
  rows?: unknown[][];
}

// What a run reports when it ends, in its answer and in "query:end" alike.
export interface RunSummary {
  executionTimeMs: number;
  // statements run
  statementCount: number;
  // the last statement's completion tag, e.g. "UPDATE 3", "BEGIN", "SHOW"
  commandTag: string;
  // the server's notices, in order; absent when none
  notices?: Notice[];
  // the session's state after the run; present for runs with an execution id
  transactionState?: TransactionState;
}

// The answer of a run. A streamed query carries no rows (they arrived as "query:chunk").
// `columns`, `rowCount` and `truncated` describe the last statement that returned rows (the
// row count of the last command when none did); `results` lists every such statement.
export interface QueryResult extends RunSummary {
  columns: QueryColumn[] | null;
  rows: unknown[][] | null;
  rowCount: number;
  isSelect: boolean;
  streamed?: boolean;
  truncated?: boolean;
  results?: ResultSet[];
}

// The fields of a failed run, carried as the error envelope's cause: the server error's
// SQLSTATE, message, detail, hint, position (1-based, in characters of the whole text sent)
// and severity; the session's state after the failure and the notices of the run; and, when
// the text held several statements, the 1-based number of the failing one and the position of
// its first character.
export interface QueryError {
  code: string;
  message: string;
  detail?: string;
  hint?: string;
  position?: number;
  severity?: string;
  transactionState?: TransactionState;
  notices?: Notice[];
  statementIndex?: number;
  statementPosition?: number;
}

// "query:start": result `index` (0-based among the run's statements that return rows) begins.
export interface QueryStartEvent {
  execId: string;
  index: number;
  columns: QueryColumn[] | null;
}
// "query:chunk": up to 1000 rows of result `index`.
export interface QueryChunkEvent {
  execId: string;
  index: number;
  rows: unknown[][] | null;
}
// "query:end": the run succeeded. `rowCount` and `truncated` describe the last result;
// `results` every result (without rows).
export interface QueryEndEvent extends RunSummary {
  execId: string;
  rowCount?: number;
  truncated?: boolean;
  results?: Omit<ResultSet, 'rows'>[];
}

// One recorded run of the query history.
export interface HistoryEntry {
  id: number;
  sql: string;
  conn_id?: string;
  started_at_ms: number;
  duration_ms: number;
  success: boolean;
  error_msg?: string;
  row_count: number;
  is_select: boolean;
  source?: string;
}

// A saved query; id 0 asks the store to create it.
export interface SavedQuery {
  id: number;
  name: string;
  sql: string;
  folder?: string;
  tags?: string[];
  description?: string;
  created_at_ms?: number;
  updated_at_ms?: number;
}

// Options of every copy and export of results.
export interface ExportOptions {
  delimiter: string;
  header: boolean;
  quoteAll: boolean;
  tableName: string;
}

export interface FormatRequest {
  format: string;
  columns: QueryColumn[];
  rows: unknown[][];
  options: ExportOptions;
}

export interface ExportRequest {
  connId: string;
  sql: string;
  format: string;
  options: ExportOptions;
}

export interface ExportSummary {
  cancelled?: boolean;
  rowCount?: number;
  path?: string;
}

// A whole table (optionally filtered and limited) written to a file; `execId` names its
// "export:progress" events and its cancel call.
export interface ExportTableRequest {
  execId: string;
  connId: string;
  schema: string;
  table: string;
  format: 'csv' | 'json';
  options: { header: boolean };
  where: string;
  limit: number;
}

// Payload of the back end's "export:progress" event: rows written so far.
export interface ExportProgress {
  execId: string;
  rows: number;
}

// How a CSV file is read.
export interface CsvOptions {
  hasHeader: boolean;
  delimiter: string;
  quote: string;
  nullToken: string;
  encoding: 'utf-8' | 'latin1' | 'windows-1252';
}

export interface AnalyzeRequest {
  path: string;
  options: CsvOptions;
}

// The file's header names and first rows as the options read them (both null for an empty
// file); `encodingWarning` when the bytes do not look like the chosen encoding.
export interface AnalyzeResult {
  headers: string[] | null;
  rows: string[][] | null;
  encodingWarning?: string;
}

// A column of the import's target table.
export interface ImportColumn {
  name: string;
  dataType: string;
  notNull: boolean;
  hasDefault: boolean;
}

export interface ImportRequest {
  connId: string;
  schema: string;
  table: string;
  path: string;
  options: CsvOptions;
  // Every mapped table column, in table column order, with its CSV field index.
  mapping: { targetColumn: string; csvIndex: number }[];
  continueOnError: boolean;
}

export interface ImportResult {
  imported: number;
  skipped: number;
  // The first refused rows of "continue" mode (null when none).
  errors: { line: number; message: string }[] | null;
  mode: 'atomic' | 'continue';
}

// Completion digest of one database's user schemas.
export interface CompletionMetadata {
  schemas: string[] | null;
  relations: { schema: string; name: string; kind: string; columns: { name: string; data_type: string }[] | null }[] | null;
  functions: { schema: string; name: string }[] | null;
}

// One entry of the object search index; `table` only for columns.
export interface SearchObject {
  kind: string;
  schema: string;
  name: string;
  table?: string;
}

export interface SearchIndex {
  objects: SearchObject[] | null;
}

// The catalogue's listings (null when empty), keys as the back end writes them.
export interface SchemaInfo {
  name: string;
  owner: string;
}

export interface TableInfo {
  name: string;
  schema: string;
  column_count: number;
  estimated_rows: number | bigint;
}

export interface ViewInfo {
  name: string;
  schema: string;
  definition: string;
  is_materialized: boolean;
}

// `kind` is "function", "procedure", "aggregate" or "window".
export interface FunctionInfo {
  name: string;
  schema: string;
  return_type: string;
  signature: string;
  identity_args: string;
  kind: string;
}

export interface SequenceInfo {
  name: string;
  schema: string;
  data_type: string;
}

// `kind` is "enum" or "composite".
export interface TypeInfo {
  name: string;
  schema: string;
  kind: string;
}

export interface ExtensionInfo {
  name: string;
  defaultVersion: string;
  installedVersion: string;
  comment: string;
}

// Sequence settings; values beyond ±(2^53 − 1) arrive as BigInt.
export interface SequenceDetail {
  dataType: string;
  start: number | bigint;
  increment: number | bigint;
  minValue: number | bigint;
  maxValue: number | bigint;
  cache: number | bigint;
  cycle: boolean;
  ownedBy: string;
}

export interface ColumnInfo {
  name: string;
  dataType: string;
  notNull: boolean;
  default: string;
  comment: string;
  isPk: boolean;
}

// `type` is "p", "u", "f", "c" or "x".
export interface ConstraintInfo {
  name: string;
  type: string;
  definition: string;
}

export interface IndexInfo {
  name: string;
  definition: string;
  isUnique: boolean;
}

// `grants`: the object's privileges as GRANT statements (the owner's own left out).
export interface ViewDefinition {
  definition: string;
  isMaterialized: boolean;
  grants: string[] | null;
}

// A batch of designer statements for DDLService. `lockTimeoutMs`: how long a statement may wait
// for a lock held by another session (absent: 5000; 0: without limit).
export interface DDLRequest {
  connId: string;
  statements: string[];
  lockTimeoutMs?: number;
}

export interface DDLPreviewResult {
  sql: string;
  statements: string[];
  count: number;
}

export interface DDLExecuteResult {
  executed: number;
  committed: boolean;
}

// How rows of a table are identified for editing: by its primary key ("pk"), by a unique key of
// NOT NULL columns ("unique"), by position and last writer ("ctid": columns "ctid", "xmin"), or
// not at all ("none", with the reason in `reason`).
export interface RowIdentity {
  strategy: 'pk' | 'unique' | 'ctid' | 'none' | (string & {});
  columns: string[] | null;
  editable: boolean;
  reason?: string;
}

// The editing facts of one table column.
export interface ColumnMeta {
  name: string;
  notNull: boolean;
  hasDefault: boolean;
  multiDimArray: boolean;
}

// One page of a table's rows with what the editor needs. `rowIdentities` holds, per row, the
// identity values as text in the order of `identity.columns` (absent when not editable or when
// the page is empty); `columnsMeta` one entry per column (absent when it could not be read).
// json/jsonb cells arrive as their text, bytea as its "\x…" text.
export interface TableDataResult {
  columns: QueryColumn[] | null;
  rows: unknown[][] | null;
  page: number;
  pageSize: number;
  totalEstimatedRows: number | bigint;
  rowCount: number;
  executionTimeMs: number;
  identity: RowIdentity;
  rowIdentities?: string[][];
  columnsMeta?: ColumnMeta[];
}

// One changed cell of an updated row: `original` as loaded (for the concurrency check), the new
// `value` (null sets NULL).
export interface CellChange {
  column: string;
  original: unknown;
  value: unknown;
}

// One updated row, addressed by its identity values.
export interface EditChange {
  identity: unknown[];
  identityColumns: string[];
  changes: CellChange[];
}

export interface InsertCol {
  column: string;
  value: unknown;
}

// One new row; columns not listed take their defaults.
export interface InsertChange {
  columns: InsertCol[];
}

export interface DeleteChange {
  identity: unknown[];
  identityColumns: string[];
}

// The staged changes of one table, for EditService.PreviewChanges and ApplyChanges ("" connId:
// the active connection).
export interface ApplyRequest {
  connId: string;
  schema: string;
  table: string;
  edits: EditChange[];
  inserts: InsertChange[];
  deletes: DeleteChange[];
}

// Rows in the request: inserts, edits (updated rows) and deletes.
export interface ChangeCounts {
  inserts: number;
  updates: number;
  deletes: number;
}

export interface StatementPreview {
  kind: 'insert' | 'update' | 'delete' | (string & {});
  preview: string;
}

// The plan in execution order (deletes, updates, inserts) and the rows changed or removed since
// they were loaded (null: none, or not checked).
export interface PreviewResult {
  statements: StatementPreview[] | null;
  warnings: string[] | null;
  counts: ChangeCounts;
}

export interface ApplyResult {
  applied: number;
  counts: ChangeCounts;
}
