// The compiled analysis kernels in chromium: the page's start-up installs the
// SIMD build, and every analysis output is the engine's own, to the bit.
import { scalar, simd } from 'virtual:kestrin-kernels';
import { analyzeGroove } from '../../page/engine/analysis';
import { findAutoLoop } from '../../page/engine/autoLoop';
import type { AudioLike } from '../../page/engine/buffer';
import { activeKernels, installKernels } from '../../page/engine/kernelSlot';
import { estimateTempo } from '../../page/engine/tempo';
import { renderGroove, rockBeat } from '../../page/engine/testing';
import { startPageKernels } from '../../page/engine/wasm/pageKernels';
import { bytesOfBase64, installKernelsLater } from '../../page/engine/wasm/start';
import { assertEqual } from './assert';

/** Exact text of every output: −0 and NaN kept apart. */
function exact(value: unknown): string {
  return JSON.stringify(value, (_k, x) => (Object.is(x, -0) ? '-0' : Number.isNaN(x) ? 'NaN' : x));
}

function outputs(buffer: AudioLike): string {
  const bpm = estimateTempo(buffer) ?? 120;
  return exact({ bpm, loop: findAutoLoop(buffer, bpm), analysis: analyzeGroove(buffer, bpm, 4, { sensitivity: 0.7 }) });
}

function sameWithAndWithout(buffer: AudioLike, what: string): void {
  const kernels = activeKernels();
  installKernels(null);
  const own = outputs(buffer);
  installKernels(kernels);
  assertEqual(outputs(buffer) === own, true, `${what}: kernels' outputs equal the engine's own`);
}

export async function pageStartUpInstallsTheSimdKernels() {
  const before = activeKernels();
  try {
    assertEqual(await startPageKernels(), 'simd', 'kernels the page runs');
    sameWithAndWithout(renderGroove(rockBeat(110, 4, { hats: 16 }), { sampleRate: 48000, duration: 9, channels: 2, noise: 0.002, seed: 3 }), 'SIMD');
  } finally {
    installKernels(before);
  }
}

export async function scalarKernelsGiveTheSameResults() {
  const before = activeKernels();
  try {
    // Only the scalar build offered: what an engine without SIMD runs.
    const kernels = await installKernelsLater({ simd: bytesOfBase64(scalar), scalar: bytesOfBase64(scalar) });
    assertEqual(kernels !== null && WebAssembly.validate(bytesOfBase64(simd)), true, 'both builds load');
    sameWithAndWithout(renderGroove(rockBeat(96, 4, { swing: 0.6 }), { sampleRate: 44100, duration: 10, channels: 1, noise: 0.003, seed: 4 }), 'scalar');
  } finally {
    installKernels(before);
  }
}
