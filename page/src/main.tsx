import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { sendToNative } from './bridge';
// Built-in sounds, starter loops and logo enter the build through this module.
import './content';

function AppShell() {
  useEffect(() => {
    sendToNative({ type: 'ready' });
  }, []);
  return (
    <main className="flex h-full items-center justify-center bg-bg text-text">
      <h1 className="font-display text-2xl tracking-wide">Kestrin</h1>
    </main>
  );
}

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <AppShell />
    </StrictMode>,
  );
}
