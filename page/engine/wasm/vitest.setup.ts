// Every test file runs the engine with the compiled kernels installed, as the
// page does once it has started; KESTRIN_KERNELS=off runs the engine's own
// loops instead. A machine without clang runs them too, with a warning.
import { installNodeKernels } from './nodeKernels';

if (process.env.KESTRIN_KERNELS !== 'off') {
  try {
    installNodeKernels();
  } catch (err) {
    console.warn(`${err instanceof Error ? err.message : String(err)}\n(the engine's own loops run instead)`);
  }
}
