// Export writers' speed: the MIDI file and the groove template are rebuilt on
// every edit, so they must stay cheap. A busy 8-bar loop (16ths with layered
// hits, 128 hits) and a long 60 s take (8 hits a beat at 120 BPM, 960 hits).

import { findDrumMap } from '../page/engine/drumMaps';
import { buildExportFile } from '../page/engine/exportFile';
import { buildAgrXml } from '../page/engine/grooveTemplate';
import { buildMidiFile } from '../page/engine/midi';
import type { GrooveAnalysis, Hit, Voice } from '../page/engine/types';
import { quantile, timeRuns } from './stats';

const RUNS = 201;

function groove(hits: number, perBeat: number): GrooveAnalysis {
  const bpm = 120;
  const step = 60 / bpm / perBeat;
  const onsets: Hit[] = [];
  for (let i = 0; i < hits; i++) {
    const voices: Voice[] = i % 4 === 0 ? ['low', 'high'] : i % 4 === 2 ? ['mid', 'high'] : ['high'];
    const time = i * step + ((i * 7919) % 11) / 1000; // a few ms of feel
    onsets.push({
      time, velocity: 60 + (i % 60), amp: 0.5, tilt: 0.5, band: voices[0], voices,
      vels: { low: 110, mid: 100, high: 50 + (i % 40) }, gridIndex: i, devMs: 0, devTicks: 0,
    });
  }
  const duration = hits * step;
  const steps = Math.max(16, Math.ceil(hits / (perBeat * 4)) * perBeat * 4);
  return {
    onsets, bpm, gridDiv: perBeat, gridPhase: 0, stepSec: step, steps, swingPct: 50, meanDevMs: 0,
    tightnessMs: 0, flux: [], fluxHopSec: 256 / 44100, peaksHi: [], tone: [], duration,
  };
}

const gm = findDrumMap('gm')!;
for (const [label, analysis] of [
  ['8 bars, 128 hits', groove(128, 4)],
  ['60 s, 960 hits', groove(960, 8)],
] as const) {
  for (const [writer, fn] of [
    ['buildMidiFile', () => buildMidiFile(analysis, { map: gm, name: 'Bench loop' })],
    ['buildAgrXml', () => buildAgrXml(analysis, 'Bench loop')],
    ['buildExportFile agr', () => buildExportFile({ mapId: 'agr', exportAnalysis: analysis, audioExportBytes: null, loadedName: 'Bench loop' })],
  ] as const) {
    const t = timeRuns(fn, RUNS, 20);
    console.log(
      `${label.padEnd(18)} ${writer.padEnd(20)} median ${quantile(t, 0.5).toFixed(3)} ms` +
        `  p10 ${quantile(t, 0.1).toFixed(3)}  p90 ${quantile(t, 0.9).toFixed(3)}  (${RUNS} runs)`,
    );
  }
}
