// The bridge to the back end: typed service calls, back-end events and (browser mode) dialog
// answers, over whichever transport the page runs on.
export { answerDialog, bridge, call, callEarly, endEarlyCalls, on, transportKind } from './client';
export type { Bridge } from './client';
export { BridgeError, errorText, toBridgeError } from './errors';
export type { ErrorCode, ErrorEnvelope, ErrorKind } from './errors';
export type { EventHandler } from './events';
export { stringifyJson } from './json';
export { AppService, ConnectionService, DBService, DDLService, ExportService, HistoryService, offered, QueryService, SavedQueryService, SchemaService, WindowService } from './services';
export type {
  BridgeEventMap,
  ColumnInfo,
  CompletionMetadata,
  ConstraintInfo,
  DDLExecuteResult,
  DDLPreviewResult,
  DDLRequest,
  ExtensionInfo,
  FunctionInfo,
  IndexInfo,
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
  ConnectionStateName,
  DialogId,
  DialogRequest,
  ExportOptions,
  ExportRequest,
  ExportSummary,
  FileFilter,
  FormatRequest,
  HistoryEntry,
  Notice,
  QueryChunkEvent,
  QueryColumn,
  QueryEndEvent,
  QueryError,
  QueryResult,
  QueryStartEvent,
  ResultSet,
  RunSummary,
  SavedQuery,
  SearchIndex,
  SearchObject,
  TestConnectionResult,
  TransactionState,
  TransportKind,
} from './types';
