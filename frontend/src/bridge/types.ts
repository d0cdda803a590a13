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
  'dialog:open': DialogRequest;
  'connection:state': ConnectionStateInfo;
  'query:start': QueryStartEvent;
  'query:chunk': QueryChunkEvent;
  'query:end': QueryEndEvent;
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

// The answer of a run. A streamed query carries no rows (they arrived as "query:chunk").
export interface QueryResult {
  columns: QueryColumn[] | null;
  rows: unknown[][] | null;
  rowCount: number;
  executionTimeMs: number;
  isSelect: boolean;
  streamed?: boolean;
  truncated?: boolean;
}

// The fields of a failed statement, carried as the error envelope's cause.
export interface QueryError {
  code: string;
  message: string;
  detail?: string;
  hint?: string;
  position?: number;
  severity?: string;
}

export interface QueryStartEvent {
  execId: string;
  columns: QueryColumn[] | null;
}
export interface QueryChunkEvent {
  execId: string;
  rows: unknown[][] | null;
}
export interface QueryEndEvent {
  execId: string;
  rowCount?: number;
  truncated?: boolean;
  executionTimeMs?: number;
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
