// Typed helpers for the bound services. Each resolves with the method's result
// or rejects with a BridgeError.

import { call } from './client';
import type {
  ApplyRequest,
  ApplyResult,
  ColumnInfo,
  CompletionMetadata,
  ConstraintInfo,
  DDLExecuteResult,
  DDLPreviewResult,
  DDLRequest,
  ExtensionInfo,
  FunctionInfo,
  IndexInfo,
  PreviewResult,
  SchemaInfo,
  SequenceDetail,
  SequenceInfo,
  TableInfo,
  TypeInfo,
  ViewDefinition,
  ViewInfo,
  ConnectionInfo,
  ConnectionProfile,
  ConnectionStateInfo,
  AnalyzeRequest,
  AnalyzeResult,
  ExportRequest,
  ExportSummary,
  ExportTableRequest,
  ImportColumn,
  ImportRequest,
  ImportResult,
  FormatRequest,
  HistoryEntry,
  QueryResult,
  SavedQuery,
  SearchIndex,
  TableDataResult,
  TestConnectionResult,
} from './types';

// The services the page is written against that the back end does not offer yet. Every action
// that needs one is left out of the page until it lands (`offered`); the contract test
// (e2e/contract.e2e.mjs) checks that each is still missing from the back end, and that every
// method of every other service here is bound there with as many arguments.
export const pendingServices: ReadonlySet<string> = new Set<string>();

// False while `service` is pending.
export function offered(service: string): boolean {
  return !pendingServices.has(service);
}

export const AppService = {
  // The product version, e.g. "0.7.5".
  Version: () => call<string>('AppService', 'Version'),
  // The version with its channel suffix, e.g. "0.7.5 (beta)".
  DisplayVersion: () => call<string>('AppService', 'DisplayVersion'),
  // The feedback page address; may be empty.
  FeedbackURL: () => call<string>('AppService', 'FeedbackURL'),
  // Closes the window and shuts the back end down.
  Quit: () => call<void>('AppService', 'Quit'),
};

export const WindowService = {
  ToggleFullscreen: () => call<void>('WindowService', 'ToggleFullscreen'),
  // The remembered fullscreen state (false when it cannot be stored).
  IsFullscreen: () => call<boolean>('WindowService', 'IsFullscreen'),
};

export const ConnectionService = {
  // Every saved profile, in stored order (null when there is none).
  ListConnections: () => call<ConnectionProfile[] | null>('ConnectionService', 'ListConnections'),
  GetConnection: (id: string) => call<ConnectionProfile>('ConnectionService', 'GetConnection', id),
  // Creates (empty id) or replaces a profile; resolves with the stored profile.
  SaveConnection: (profile: ConnectionProfile) => call<ConnectionProfile>('ConnectionService', 'SaveConnection', profile),
  DeleteConnection: (id: string) => call<void>('ConnectionService', 'DeleteConnection', id),
};

export const DBService = {
  // Opens the profile as the active connection; state changes arrive as "connection:state".
  Connect: (profileId: string) => call<void>('DBService', 'Connect', profileId),
  Disconnect: () => call<void>('DBService', 'Disconnect'),
  ListOpenConnections: () => call<ConnectionInfo[] | null>('DBService', 'ListOpenConnections'),
  SetActiveConn: (connId: string) => call<void>('DBService', 'SetActiveConn', connId),
  CloseOne: (connId: string) => call<void>('DBService', 'CloseOne', connId),
  GetConnectionState: () => call<ConnectionStateInfo>('DBService', 'GetConnectionState'),
  SetSessionReadOnly: (readOnly: boolean) => call<void>('DBService', 'SetSessionReadOnly', readOnly),
  // Never rejects for a failed connection: the outcome is the result.
  TestConnection: (profile: ConnectionProfile) => call<TestConnectionResult>('DBService', 'TestConnection', profile),
};

export const QueryService = {
  // Runs the SQL text (one or several statements) on a connection ("" = the active one) in
  // the server session of the execution id, which also names its "query:*" events and its
  // cancel call. The session is opened on the first run and keeps what the text set (an open
  // transaction, SET, temporary tables). Rows arrive as events; the result then says
  // `streamed`.
  ExecuteQueryOn: (execId: string, connId: string, sql: string) => call<QueryResult>('QueryService', 'ExecuteQueryOn', execId, connId, sql),
  // Cancels the run of that execution id; an unknown id does nothing.
  CancelQuery: (execId: string) => call<void>('QueryService', 'CancelQuery', execId),
  // Ends the server session of the execution id (the server rolls back an open transaction);
  // unknown ids do nothing.
  CloseSession: (execId: string, connId: string) => call<void>('QueryService', 'CloseSession', execId, connId),
};

export const HistoryService = {
  // Newest first (null when empty).
  List: () => call<HistoryEntry[] | null>('HistoryService', 'List'),
  Clear: () => call<void>('HistoryService', 'Clear'),
};

export const SavedQueryService = {
  // Sorted by folder, then name (null when empty).
  List: () => call<SavedQuery[] | null>('SavedQueryService', 'List'),
  Save: (query: SavedQuery) => call<SavedQuery>('SavedQueryService', 'Save', query),
  Delete: (id: number) => call<void>('SavedQueryService', 'Delete', id),
};

export const ExportService = {
  // The rows formatted as text in one of the copy formats.
  FormatRows: (request: FormatRequest) => call<string>('ExportService', 'FormatRows', request),
  // Runs the SQL again and writes the whole result to a file the user picks.
  ExportQuery: (request: ExportRequest) => call<ExportSummary>('ExportService', 'ExportQuery', request),
  // Writes schema.table (filtered by the request's WHERE text, limited) to a file the user picks,
  // sending "export:progress" once per chunk; resolves with `cancelled` when the user cancels.
  ExportTable: (request: ExportTableRequest) => call<ExportSummary>('ExportService', 'ExportTable', request),
  // Cancels the table export of that execution id; an unknown id does nothing.
  CancelExport: (execId: string) => call<void>('ExportService', 'CancelExport', execId),
};

export const ImportService = {
  // The chosen CSV file's path; "" when the user cancelled.
  PickCsvFile: () => call<string>('ImportService', 'PickCsvFile'),
  // The header and first rows of the file as the options read it.
  AnalyzeCsv: (request: AnalyzeRequest) => call<AnalyzeResult>('ImportService', 'AnalyzeCsv', request),
  // The table's columns on that connection ("" = the active one), in column order.
  GetTableColumns: (schema: string, table: string, connId: string) =>
    call<ImportColumn[] | null>('ImportService', 'GetTableColumns', schema, table, connId),
  // Loads the file in one transaction: all or nothing, or skipping the rows the server refuses.
  ImportCsv: (request: ImportRequest) => call<ImportResult>('ImportService', 'ImportCsv', request),
};

export const SchemaService = {
  ListSchemas: () => call<SchemaInfo[] | null>('SchemaService', 'ListSchemas'),
  ListTables: (schema: string) => call<TableInfo[] | null>('SchemaService', 'ListTables', schema),
  ListViews: (schema: string) => call<ViewInfo[] | null>('SchemaService', 'ListViews', schema),
  ListFunctions: (schema: string) => call<FunctionInfo[] | null>('SchemaService', 'ListFunctions', schema),
  ListSequences: (schema: string) => call<SequenceInfo[] | null>('SchemaService', 'ListSequences', schema),
  ListTypes: (schema: string) => call<TypeInfo[] | null>('SchemaService', 'ListTypes', schema),
  GetEnumLabels: (schema: string, name: string) => call<string[] | null>('SchemaService', 'GetEnumLabels', schema, name),
  ListAvailableExtensions: () => call<ExtensionInfo[] | null>('SchemaService', 'ListAvailableExtensions'),
  GetSequenceDetail: (schema: string, name: string) => call<SequenceDetail>('SchemaService', 'GetSequenceDetail', schema, name),
  GetTableColumns: (schema: string, table: string) => call<ColumnInfo[] | null>('SchemaService', 'GetTableColumns', schema, table),
  GetTableConstraints: (schema: string, table: string) => call<ConstraintInfo[] | null>('SchemaService', 'GetTableConstraints', schema, table),
  GetTableIndexes: (schema: string, table: string) => call<IndexInfo[] | null>('SchemaService', 'GetTableIndexes', schema, table),
  GetViewDefinition: (schema: string, name: string) => call<ViewDefinition>('SchemaService', 'GetViewDefinition', schema, name),
  GetSchemaCompletion: (connId: string) => call<CompletionMetadata>('SchemaService', 'GetSchemaCompletion', connId),
  GetSearchIndex: (connId: string) => call<SearchIndex>('SchemaService', 'GetSearchIndex', connId),
  GetTableDDL: (schema: string, name: string) => call<string>('SchemaService', 'GetTableDDL', schema, name),
  GetViewDDL: (schema: string, name: string) => call<string>('SchemaService', 'GetViewDDL', schema, name),
  GetFunctionDDL: (schema: string, name: string, identityArgs: string) => call<string>('SchemaService', 'GetFunctionDDL', schema, name, identityArgs),
  GetSequenceDDL: (schema: string, name: string) => call<string>('SchemaService', 'GetSequenceDDL', schema, name),
};

export const DDLService = {
  // The cleaned statements and the text that would run; touches no database.
  Preview: (request: DDLRequest) => call<DDLPreviewResult>('DDLService', 'Preview', request),
  // Runs the statements in one transaction; rejects (nothing applied) unless all succeed, or
  // with code "outcome_unknown" when the commit's fate is unknown.
  Execute: (request: DDLRequest) => call<DDLExecuteResult>('DDLService', 'Execute', request),
};

export const TableService = {
  // One page (from 1) of `pageSize` rows (the back end clamps it to 1–1000) of schema.table on a
  // connection ("" = the active one), ordered by the row identity when the table is editable.
  GetTableData: (schema: string, table: string, page: number, pageSize: number, connId: string) =>
    call<TableDataResult>('TableService', 'GetTableData', schema, table, page, pageSize, connId),
};

export const EditService = {
  // The statements the request plans and the rows changed since they were loaded; writes nothing.
  PreviewChanges: (request: ApplyRequest) => call<PreviewResult>('EditService', 'PreviewChanges', request),
  // Runs the plan in one transaction; rejects (nothing written) when a statement fails or does
  // not affect exactly its one row, or with code "outcome_unknown" when the commit's fate is
  // unknown.
  ApplyChanges: (request: ApplyRequest) => call<ApplyResult>('EditService', 'ApplyChanges', request),
};
