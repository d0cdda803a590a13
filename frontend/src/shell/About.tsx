// The About dialog.

import { useEffect, useState } from 'react';
import { AppService } from '../bridge';
import { Modal } from '../ui';
import { shellStore } from '../app';

export function About() {
  const [version, setVersion] = useState('');
  const close = () => shellStore.set({ aboutOpen: false });
  useEffect(() => {
    let live = true;
    AppService.DisplayVersion().then(
      (v) => live && setVersion(v || 'unknown'),
      () => live && setVersion('unknown'),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <Modal label="About Quorvel" onCancel={close} className="q-about">
      <h2 className="q-about-name">Quorvel</h2>
      <p data-testid="about-version">Version {version || '…'}</p>
      <p className="q-muted">A native PostgreSQL workbench for Linux.</p>
      <div className="q-actions">
        <button type="button" className="q-button q-button-primary" data-autofocus onClick={close}>
          Close
        </button>
      </div>
    </Modal>
  );
}
