// Entry point: mounts the shell into #root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './shell';
import './shell/shell.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
