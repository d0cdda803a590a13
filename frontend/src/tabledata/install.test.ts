import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emitPageEvent } from '../ui';
import { installTableData, type TableTabRequest } from './install';

describe('a selected object', () => {
  beforeEach(() => vi.stubGlobal('document', new EventTarget()));
  afterEach(() => vi.unstubAllGlobals());

  it('opens its table data tab until the listener stops, and only when it names a schema and a name', () => {
    const opened: TableTabRequest[] = [];
    const stop = installTableData((r) => opened.push(r));
    emitPageEvent('quorvel:object-selected', { type: 'table', schema: 'public', name: 'items' });
    emitPageEvent('quorvel:object-selected', { type: '', schema: 'sales', name: 'Orders "2024"' });
    emitPageEvent('quorvel:object-selected', { type: 'table', schema: 'public', name: '' });
    document.dispatchEvent(new Event('quorvel:object-selected'));
    stop();
    emitPageEvent('quorvel:object-selected', { type: 'table', schema: 'public', name: 'later' });
    expect(opened).toEqual([
      { type: 'table', schema: 'public', name: 'items' },
      { type: 'table', schema: 'sales', name: 'Orders "2024"' },
    ]);
  });
});
