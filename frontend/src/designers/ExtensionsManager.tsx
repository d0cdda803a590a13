// The extensions manager: the server's available extensions, installed ones first, each with an
// action to install or drop it. The list is reloaded after each applied change.

import { useState } from 'react';
import { SchemaService, type ExtensionInfo } from '../bridge';
import { Modal, promptDialog, toast } from '../ui';
import { failureText } from './ApplyDialog';
import { applyBuilt } from './apply_built';
import { Caveats } from './Caveats';
import { buildDropExtension, buildInstallExtension } from './extension_sql';
import { showDialog } from './host';

// Installed extensions first, each group by name.
async function loadExtensions(): Promise<ExtensionInfo[]> {
  const list = (await SchemaService.ListAvailableExtensions()) ?? [];
  return [...list].sort((a, b) => Number(!a.installedVersion) - Number(!b.installedVersion) || a.name.localeCompare(b.name));
}

export async function openExtensionsManager(): Promise<void> {
  let list: ExtensionInfo[];
  try {
    list = await loadExtensions();
  } catch (err) {
    toast(`Could not list extensions: ${failureText(err)}`);
    return;
  }
  showDialog((close) => <ExtensionsManager initial={list} onClose={close} />);
}

function ExtensionsManager({ initial, onClose }: { initial: ExtensionInfo[]; onClose: () => void }) {
  const [list, setList] = useState(initial);
  const [error, setError] = useState('');
  const [caveats, setCaveats] = useState<string[]>([]);

  const after = async (applied: boolean) => {
    if (!applied) return;
    setCaveats([]);
    try {
      setList(await loadExtensions());
    } catch (err) {
      toast(`Could not list extensions: ${failureText(err)}`);
    }
  };

  const install = async (e: ExtensionInfo) => {
    const values = await promptDialog({
      title: `Install extension "${e.name}"`,
      fields: [
        { name: 'schema', label: 'Schema (blank = default)', placeholder: 'e.g. public' },
        { name: 'version', label: 'Version (blank = default)', placeholder: e.defaultVersion || 'latest' },
      ],
      okText: 'Install',
    });
    if (!values) return;
    const b = buildInstallExtension(e.name, values.schema ?? '', values.version ?? '');
    setError(b.ok ? '' : b.error);
    setCaveats(b.ok ? b.caveats : []);
    await after(await applyBuilt(b, { title: `Install extension ${e.name}` }, () => {}));
  };

  const drop = async (e: ExtensionInfo) => {
    const b = buildDropExtension(e.name);
    setError(b.ok ? '' : b.error);
    setCaveats(b.ok ? b.caveats : []);
    await after(await applyBuilt(b, { title: `Drop extension ${e.name}` }, () => {}));
  };

  return (
    <Modal label="Extensions" className="q-designer" onCancel={onClose}>
      <h2 className="q-dialog-title">Extensions</h2>
      <p className="q-hint">Install or drop PostgreSQL extensions. Installed ones are listed first.</p>
      <table className="q-designer-table">
        <thead>
          <tr>
            <th>Name</th>
            <th>Version</th>
            <th>Description</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {list.map((e) => (
            <tr key={e.name}>
              <td>
                {e.name} {e.installedVersion && <span className="q-badge">installed</span>}
              </td>
              <td>{e.installedVersion || e.defaultVersion || '—'}</td>
              <td>{e.comment}</td>
              <td>
                {e.installedVersion ? (
                  <button type="button" className="q-button q-button-danger" onClick={() => void drop(e)}>
                    Drop
                  </button>
                ) : (
                  <button type="button" className="q-button" onClick={() => void install(e)}>
                    Install
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <Caveats error={error} caveats={caveats} />
      <div className="q-actions">
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
