// The editor states of query tabs (text, undo history, selection), kept while the page lives.
// Every state carries the id of the tab it belongs to, and what is typed into it goes to that
// tab through one writer fixed when the store is made: no listener depends on the editor view
// that created the state, so a state stored and shown again by a rebuilt editor still updates
// its tab.

import { EditorState, Facet, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

const ownerTab = Facet.define<string, string>({ combine: (ids) => ids[0] ?? '' });

// The id of the tab a state belongs to ('' for a state made elsewhere).
export function tabOfState(state: EditorState): string {
  return state.facet(ownerTab);
}

export interface EditorStates {
  // The stored state of the tab, or a new one holding `content` with the given extensions.
  stateFor(tabId: string, content: string, extensions: () => Extension): EditorState;
  get(tabId: string): EditorState | undefined;
  // Keeps a tab's state for its next showing; a state of another tab is refused.
  set(tabId: string, state: EditorState): void;
  delete(tabId: string): void;
}

// A store whose states send each change of their text to `write`.
export function createEditorStates(write: (tabId: string, text: string) => void): EditorStates {
  const states = new Map<string, EditorState>();
  const textSync = EditorView.updateListener.of((u) => {
    const id = tabOfState(u.state);
    if (u.docChanged && id) write(id, u.state.doc.toString());
  });
  return {
    stateFor(tabId, content, extensions) {
      return states.get(tabId) ?? EditorState.create({ doc: content, extensions: [ownerTab.of(tabId), textSync, extensions()] });
    },
    get: (tabId) => states.get(tabId),
    set(tabId, state) {
      if (tabOfState(state) === tabId) states.set(tabId, state);
    },
    delete: (tabId) => void states.delete(tabId),
  };
}
