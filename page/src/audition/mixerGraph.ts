// The page's silent audio graph for the meters: loop and MIDI channel gains
// into a master gain, each followed by an analyser. It ends at the master
// analyser and never reaches the speakers: the native side plays auditions.
import type { MixLevels } from './mixLevels';

export interface MixerGraph {
  ctx: BaseAudioContext;
  loop: GainNode;
  midi: GainNode;
  master: GainNode;
  analysers: { loop: AnalyserNode; midi: AnalyserNode; master: AnalyserNode };
}

const ANALYSER_SIZE = 1024;

export function createMixerGraph(ctx: BaseAudioContext, levels: MixLevels): MixerGraph {
  const gain = (level: number) => {
    const g = ctx.createGain();
    g.gain.value = level;
    return g;
  };
  const analyser = () => {
    const a = ctx.createAnalyser();
    a.fftSize = ANALYSER_SIZE;
    return a;
  };
  const graph: MixerGraph = {
    ctx,
    loop: gain(levels.loop),
    midi: gain(levels.midi),
    master: gain(levels.master),
    analysers: { loop: analyser(), midi: analyser(), master: analyser() },
  };
  graph.loop.connect(graph.analysers.loop).connect(graph.master);
  graph.midi.connect(graph.analysers.midi).connect(graph.master);
  graph.master.connect(graph.analysers.master);
  return graph;
}

/** Moves each gain to its new level: an exponential approach (0.02 s) from 0.01 s ahead. */
export function followMixLevels(graph: MixerGraph, levels: MixLevels): void {
  const at = graph.ctx.currentTime + 0.01;
  graph.loop.gain.setTargetAtTime(levels.loop, at, 0.02);
  graph.midi.gain.setTargetAtTime(levels.midi, at, 0.02);
  graph.master.gain.setTargetAtTime(levels.master, at, 0.02);
}
