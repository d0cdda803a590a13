// Opens table data tabs on "quorvel:object-selected": the workspace hands over how it opens an
// object tab, so that this folder needs nothing of it.

import { onPageEvent } from '../ui';

declare module '../ui/page_events' {
  interface HandledPageEvents {
    'quorvel:object-selected': true;
  }
}

export interface TableTabRequest {
  // the object's kind as the sender named it ("table", ...)
  type: string;
  schema: string;
  name: string;
}

// Calls `open` for every selected object that names a schema and a name; returns the function
// that stops listening.
export function installTableData(open: (request: TableTabRequest) => void): () => void {
  return onPageEvent('quorvel:object-selected', (d) => {
    const schema = typeof d.schema === 'string' ? d.schema : '';
    const name = typeof d.name === 'string' ? d.name : '';
    if (schema && name) open({ type: typeof d.type === 'string' && d.type ? d.type : 'table', schema, name });
  });
}
