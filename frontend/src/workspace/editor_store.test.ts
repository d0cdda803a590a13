import type { EditorState } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { createEditorStates, tabOfState } from './editor_store';
import { createTabStore, type ConnRef } from './tabs';

const connA: ConnRef = { connId: 'a', connName: 'Primary', connColor: '' };
const connB: ConnRef = { connId: 'b', connName: 'Secondary', connColor: '' };

// The query editor as the pane mounts it: one view at a time showing the active tab's state,
// storing the state it leaves; typing runs the state's update listeners as a view does.
function workbench() {
  const tabs = createTabStore();
  const states = createEditorStates((id, text) => tabs.update(id, { content: text }));
  let view: { tabId: string; state: EditorState } | null = null;
  const keep = () => {
    if (view?.tabId && tabs.find(view.tabId)) states.set(view.tabId, view.state);
  };
  const show = () => {
    const tab = tabs.active()!;
    if (view!.tabId === tab.id) return;
    keep();
    view!.tabId = tab.id;
    view!.state = states.stateFor(tab.id, tab.content, () => []);
  };
  const steps: Record<string, (arg: string) => void> = {
    mount: () => {
      view = { tabId: '', state: null as unknown as EditorState };
      show();
    },
    unmount: () => {
      keep();
      view = null;
    },
    type: (text) => {
      const tr = view!.state.update({ changes: { from: view!.state.doc.length, insert: text } });
      view!.state = tr.state;
      const update = { docChanged: tr.docChanged, state: tr.state } as ViewUpdate;
      for (const listener of tr.state.facet(EditorView.updateListener)) listener(update);
    },
    newTab: (conn) => {
      tabs.newQueryTab(conn === 'b' ? connB : connA);
      if (view) show();
    },
    activate: (title) => {
      tabs.activate(tabs.get().tabs.find((t) => t.title === title)!.id);
      if (view) show();
    },
    switchConnection: (conn) => {
      tabs.switchConnection(conn);
      if (view) show();
    },
  };
  return { tabs, states, steps };
}

type Step = [keyof ReturnType<typeof workbench>['steps'], string];

describe('the editor states of query tabs', () => {
  it.each<[string, Step[], Record<string, string>]>([
    ['typed text after a remount', [['newTab', 'a'], ['mount', ''], ['type', 'select'], ['unmount', ''], ['mount', ''], ['type', ' 1']], { 'Query 1': 'select 1' }],
    [
      'three rebuilds in a row',
      [['newTab', 'a'], ['mount', ''], ['type', 'a'], ['unmount', ''], ['mount', ''], ['type', 'b'], ['unmount', ''], ['mount', ''], ['type', 'c'], ['unmount', ''], ['mount', ''], ['type', 'd']],
      { 'Query 1': 'abcd' },
    ],
    [
      'two tabs switched across a remount',
      [['newTab', 'a'], ['mount', ''], ['type', 'x'], ['newTab', 'a'], ['type', 'y'], ['unmount', ''], ['mount', ''], ['type', 'y'], ['activate', 'Query 1'], ['type', 'x']],
      { 'Query 1': 'xx', 'Query 2': 'yy' },
    ],
    [
      'a tab shown again after the editor was left on another tab',
      [['newTab', 'a'], ['newTab', 'a'], ['mount', ''], ['type', 'two'], ['activate', 'Query 1'], ['type', 'one'], ['unmount', ''], ['activate', 'Query 2'], ['mount', ''], ['type', '!'], ['activate', 'Query 1'], ['type', '!']],
      { 'Query 1': 'one!', 'Query 2': 'two!' },
    ],
    [
      'a connection switched away and back while the editor was rebuilt',
      [['newTab', 'a'], ['mount', ''], ['type', 'on a'], ['unmount', ''], ['switchConnection', 'b'], ['newTab', 'b'], ['mount', ''], ['type', 'on b'], ['unmount', ''], ['switchConnection', 'a'], ['mount', ''], ['type', '.']],
      { 'Query 1': 'on a.', 'Query 2': 'on b' },
    ],
  ])('follow every keystroke: %s', (_name, sequence, expected) => {
    const { tabs, steps } = workbench();
    tabs.switchConnection('a');
    for (const [step, arg] of sequence) steps[step](arg);
    const contents = Object.fromEntries(tabs.all().map((t) => [t.title, t.content]));
    expect(contents).toEqual(expected);
  });

  it('keeps a state only under the tab it belongs to', () => {
    const { tabs, states } = workbench();
    const one = tabs.newQueryTab(connA, 'one');
    const two = tabs.newQueryTab(connA, 'two');
    const state = states.stateFor(one.id, one.content, () => []);
    states.set(two.id, state);
    expect(states.get(two.id)).toBeUndefined();
    expect(tabOfState(states.stateFor(two.id, two.content, () => []))).toBe(two.id);
    expect(states.stateFor(two.id, two.content, () => []).doc.toString()).toBe('two');
  });
});
