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
