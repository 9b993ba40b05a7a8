// In-page half of the sensitivity benchmark: mounts the workbench on a 16 s
// loop and times sensitivity changes until the views show the new analysis.
import { analyzeGroove, encodeWav } from '../page/engine';
import { renderGroove, rockBeat } from '../page/engine/testing';
import { analysed, mountWorkbench, setControlValue } from '../tests/browser/workbenchSupport';

const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)));

export async function run(runs: number) {
  const loop = renderGroove(rockBeat(120, 8, { hats: 16 }), { sampleRate: 44100, duration: 16, channels: 2, noise: 0.002, seed: 11 });
  const wav = encodeWav(loop);
  const wb = await mountWorkbench({ loadRequest: { id: -1, name: 'bench', data: wav.buffer, bpm: 120 } });
  await analysed(wb.root);
  const slider = wb.root.querySelector<HTMLInputElement>('input[aria-label="Sensitivity"]')!;
  const hitsTile = () => wb.root.querySelector('[data-tile="Hits"] div:last-child')!.textContent;
  const commit: number[] = [];
  const frame: number[] = [];
  const hits = new Set<string | null>();
  for (let i = 0; i < runs; i++) {
    await nextFrame();
    const value = String(30 + ((i * 7) % 50));
    const t0 = performance.now();
    setControlValue(slider, value);
    const t1 = performance.now();
    const t2 = await nextFrame();
    if (slider.value !== value) throw new Error('the slider did not take the value');
    hits.add(hitsTile());
    commit.push(t1 - t0);
    frame.push(t2 - t0);
  }
  // A change that re-runs no detection (the Pocket feel): the rest of the work.
  const pocket = wb.root.querySelector<HTMLInputElement>('input[aria-label="Pocket"]')!;
  const feel: number[] = [];
  for (let i = 0; i < runs; i++) {
    await nextFrame();
    const t0 = performance.now();
    setControlValue(pocket, String(60 + (i % 40)));
    feel.push((await nextFrame()) - t0);
  }
  wb.unmount();
  // The analysis alone on the same loop, for comparison.
  const analysis: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    analyzeGroove(loop, 120, 4, { sensitivity: 0.3 + ((i * 7) % 50) / 100 });
    analysis.push(performance.now() - t0);
  }
  return { commit, frame, analysis, feel, distinctHitCounts: hits.size, seconds: loop.length / loop.sampleRate };
}
