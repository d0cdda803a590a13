// Typed helpers for the bound services. Each resolves with the method's result
// or rejects with a BridgeError.

import { call } from './client';
import type { ConnectionInfo, ConnectionProfile, ConnectionStateInfo, TestConnectionResult } from './types';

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
