// The page's start-up of the analysis kernels: both builds travel inside the
// script; the one this engine runs is compiled in the background, then the
// capture path is rehearsed a few times, one step per task, so the first
// real analysis pays for no compilation, optimisation or fresh memory.

import { scalar, simd } from 'virtual:kestrin-kernels';
import { bytesOfBase64, installKernelsLater } from './start';
import { REHEARSAL_SECONDS, REHEARSALS, rehearsalSignal, rehearsalSteps } from './warmUp';

/** Which kernels run ('simd', 'scalar' or 'none'), once the page's engine is compiled and rehearsed. */
export function startPageKernels(): Promise<string> {
  return installKernelsLater({ simd: bytesOfBase64(simd), scalar: bytesOfBase64(scalar) }).then(
    (kernels) =>
      new Promise<string>((resolve) => {
        const signal = rehearsalSignal(44100, REHEARSAL_SECONDS);
        const steps = Array.from({ length: REHEARSALS }, () => rehearsalSteps(signal)).flat();
        const next = (): void => {
          const step = steps.shift();
          if (!step) {
            resolve(kernels ? kernels.variant : 'none');
            return;
          }
          try {
            step();
          } catch (err) {
            console.warn('analysis rehearsal failed:', err);
            steps.length = 0;
          }
          setTimeout(next, 0);
        };
        setTimeout(next, 0);
      }),
  );
}
