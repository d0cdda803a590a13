// Typed helpers for the bound services. Each resolves with the method's result
// or rejects with a BridgeError.

import { call } from './client';
import type {
  CompletionMetadata,
  ConnectionInfo,
  ConnectionProfile,
  ConnectionStateInfo,
  ExportRequest,
  ExportSummary,
  FormatRequest,
  HistoryEntry,
  QueryResult,
  SavedQuery,
  SearchIndex,
  TestConnectionResult,
} from './types';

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
};

export const SchemaService = {
  GetSchemaCompletion: (connId: string) => call<CompletionMetadata>('SchemaService', 'GetSchemaCompletion', connId),
  GetSearchIndex: (connId: string) => call<SearchIndex>('SchemaService', 'GetSearchIndex', connId),
  GetTableDDL: (schema: string, name: string) => call<string>('SchemaService', 'GetTableDDL', schema, name),
  GetViewDDL: (schema: string, name: string) => call<string>('SchemaService', 'GetViewDDL', schema, name),
  GetFunctionDDL: (schema: string, name: string, identityArgs: string) => call<string>('SchemaService', 'GetFunctionDDL', schema, name, identityArgs),
  GetSequenceDDL: (schema: string, name: string) => call<string>('SchemaService', 'GetSequenceDDL', schema, name),
};
