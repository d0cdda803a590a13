// Where designers and their apply dialogs are shown: a stack of modal dialogs above the page,
// the newest on top. A designer is opened with a render function that receives its `close`.

import type { ReactNode } from 'react';
import { createStore, useStore } from '../ui';

interface Shown {
  id: number;
  node: ReactNode;
}

const hostStore = createStore<{ shown: Shown[] }>({ shown: [] });
let nextId = 1;

// Shows the dialog that `render` returns until its `close` is called.
export function showDialog(render: (close: () => void) => ReactNode): void {
  const id = nextId++;
  const close = () => hostStore.set({ shown: hostStore.get().shown.filter((d) => d.id !== id) });
  hostStore.set({ shown: [...hostStore.get().shown, { id, node: render(close) }] });
}

// Shows the dialog that `render` returns until it calls `finish`; resolves with the value it
// finished with.
export function showDialogUntil<T>(render: (finish: (value: T) => void) => ReactNode): Promise<T> {
  return new Promise((resolve) => {
    showDialog((close) =>
      render((value) => {
        close();
        resolve(value);
      }),
    );
  });
}

// Renders every open designer dialog.
export function DesignerHost() {
  const { shown } = useStore(hostStore);
  return (
    <>
      {shown.map((d) => (
        <div key={d.id} className="q-designer-layer">
          {d.node}
        </div>
      ))}
    </>
  );
}
