// The page's start-up of the analysis kernels: both builds travel inside the
// script; the one this engine runs is compiled in the background, then the
// capture path is rehearsed a few times, one step per task, so the first
// real analysis pays for no compilation or fresh memory.

import { scalar, simd } from 'virtual:kestrin-kernels';
import { bytesOfBase64, installKernelsLater } from './start';
import { rehearsalSignal, rehearse } from './warmUp';

const REHEARSALS = 4;

/** Which kernels run ('simd', 'scalar' or 'none') once the page's engine is ready. */
export function startPageKernels(): Promise<string> {
  return installKernelsLater({ simd: bytesOfBase64(simd), scalar: bytesOfBase64(scalar) }).then(
    (kernels) =>
      new Promise<string>((resolve) => {
        const signal = rehearsalSignal();
        let left = REHEARSALS;
        const next = (): void => {
          try {
            rehearse(signal);
          } catch (err) {
            console.warn('analysis rehearsal failed:', err);
            left = 0;
          }
          if (--left > 0) setTimeout(next, 0);
          else resolve(kernels ? kernels.variant : 'none');
        };
        setTimeout(next, 0);
      }),
  );
}
