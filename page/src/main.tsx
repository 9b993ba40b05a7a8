import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import './index.css';
// Built-in sounds, starter loops and logo enter the build through this module.
import './content';
import { handUnusedKeysToHost, startPage } from './bridge';
import { AppShell } from './shell';
import { startPageKernels } from '../engine/wasm/pageKernels';
import { suppressPageMenu } from './ui/pageMenu';

// Before anything renders: the address's parameters, and the theme on the
// document so the first frame already has its colours.
const startup = startPage(window.location.search);
suppressPageMenu();
// Inside a DAW, keys the page does not use still reach the host's shortcuts.
handUnusedKeysToHost();

const rootElement = document.getElementById('root');
// Rendered once and without React's strict mode: its development-only second
// run of every mount effect would send the start-up messages twice, so the
// page under test would differ from the page that ships.
// Rendered synchronously while the script runs: the first render's effects
// (the reports and "ready") then run in this same task, before the browser
// first lays out and paints the page, instead of a task or two later.
// The analysis kernels compile and warm up in the background once the page
// has said "ready", so their work does not hold up its first render.
if (rootElement) {
  const root = createRoot(rootElement);
  flushSync(() => root.render(<AppShell initialTab={startup.tab} onStarted={() => void startPageKernels()} />));
}
