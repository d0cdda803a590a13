// Entry point: sends the start-up reads, then mounts the shell into #root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, startStartupReads } from './shell';
import './shell/shell.css';

startStartupReads();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
