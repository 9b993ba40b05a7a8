// The audition: plays the loop, the groove through a kit, or both, looping at
// the audition tempo. The audible mix goes to the native side as one buffer;
// the same layers run silently through the page's mixer graph for the meters.
import { MIX_PEAK_CEILING, mixLayers, peakOf, synthesizeGroove, type AudioLike, type GrooveAnalysis, type KitBuffers } from '../../engine';
import type { AudioSlices } from '../bridge';
import { createMixerGraph, type MixerGraph } from './mixerGraph';
import type { MixLevels } from './mixLevels';
import { sameList } from '../ui/sameList';

export type PlayMode = 'loop' | 'groove' | 'both';

/** What the audition plays from; the workbench keeps it up to date. */
export interface AuditionInputs {
  buffer: AudioLike | null;
  /** The feel-scaled analysis the groove layer plays. */
  analysis: Pick<GrooveAnalysis, 'onsets'> | null;
  levels: MixLevels;
  /** The current kit's samples. */
  loadKit: () => Promise<KitBuffers>;
}

export interface AuditionNative {
  buffer(message: { base64: string; loopEndSec: number }): void;
  play(message: { offsetSec: number }): void;
  stop(): void;
}

export interface AuditionSnapshot {
  playMode: PlayMode | null;
  playPosition: number;
  auditionStart: number;
  graph: MixerGraph | null;
}

export interface AuditionDeps {
  createContext: () => AudioContext;
  stretch: (buffer: AudioLike, ratio: number) => Promise<AudioLike>;
  native: AuditionNative;
  /** The mix as the base64 text of its 16-bit WAV file (at once, or in slices). */
  toBase64: (buffer: AudioLike | AudioSlices) => string | Promise<string>;
  onChange: (snapshot: AuditionSnapshot) => void;
  requestFrame?: (cb: () => void) => number;
  cancelFrame?: (id: number) => void;
}

/**
 * The audible mix of the layers at the levels, sample for sample what
 * `mixLayers` gives. A lone layer of at most two channels at unity gains (the
 * loop played alone at the mixer's defaults) mixes to itself, scaled down to
 * the ceiling when its peak is above it: it is handed on as it is (its one
 * channel on both sides when mono), or scaled slice by slice as it is
 * written, instead of being copied whole.
 */
export function nativeMix(layers: readonly { buffer: AudioLike; gain: number }[], master: number): AudioLike | AudioSlices {
  const only = layers.length === 1 ? layers[0].buffer : null;
  if (only && only.numberOfChannels <= 2 && layers[0].gain === 1 && master === 1) {
    const last = only.numberOfChannels - 1;
    const shape = { numberOfChannels: 2, length: only.length, sampleRate: only.sampleRate };
    const peak = peakOf(only);
    if (!(peak > MIX_PEAK_CEILING)) return { ...shape, getChannelData: (c: number) => only.getChannelData(Math.min(c, last)) };
    // The limit's own arithmetic: each float sample times ceiling / peak, stored as a float.
    const k = MIX_PEAK_CEILING / peak;
    return {
      ...shape,
      channelFrames: (c: number, from: number, to: number) => {
        const src = only.getChannelData(Math.min(c, last)).subarray(from, to);
        const out = new Float32Array(src.length);
        for (let i = 0; i < src.length; i++) out[i] = src[i] * k;
        return out;
      },
    };
  }
  return mixLayers(layers, master)!;
}

/** A mix already written, by the layer buffers and levels that made it. */
interface MixEntry {
  buffers: readonly AudioLike[];
  gains: readonly number[];
  master: number;
  base64: string;
  duration: number;
}

/** A groove layer already rendered, by what it was rendered from. */
interface GrooveEntry {
  analysis: Pick<GrooveAnalysis, 'onsets'>;
  loop: AudioLike;
  kit: KitBuffers;
  ratio: number;
  buffer: AudioLike;
}

/** Mixes and groove layers kept per loaded buffer: the ratios and modes a user goes back and forth between. */
const MIX_CACHE_SIZE = 4;

/** Seconds into the buffer after `played` seconds of context time at the ratio. */
const wrap = (x: number, length: number) => (length > 0 ? ((x % length) + length) % length : 0);

export class AuditionPlayer {
  inputs: AuditionInputs;
  appliedRatio = 1;
  playMode: PlayMode | null = null;
  lastPlayMode: PlayMode = 'loop';
  auditionStart = 0;
  resumePosition = 0;
  playPosition = 0;
  ctx: AudioContext | null = null;
  graph: MixerGraph | null = null;
  private running: AudioBufferSourceNode[] = [];
  private sourcesStartTime = 0;
  /** Numbers the starts: a start whose number is no longer the latest gives up after its waits. */
  private startSeq = 0;
  private frameId: number | null = null;
  private readonly deps: AuditionDeps;
  // The same inputs give the same bytes, so a press that plays them again
  // sends the text it sent before instead of mixing and encoding anew.
  // Both are emptied when a new buffer is loaded.
  private mixCache: MixEntry[] = [];
  private grooveCache: GrooveEntry[] = [];

  constructor(inputs: AuditionInputs, deps: AuditionDeps) {
    this.inputs = inputs;
    this.deps = deps;
  }

  snapshot(): AuditionSnapshot {
    return { playMode: this.playMode, playPosition: this.playPosition, auditionStart: this.auditionStart, graph: this.graph };
  }

  private changed() {
    this.deps.onChange(this.snapshot());
  }

  private bufferDuration(): number {
    const b = this.inputs.buffer;
    return b ? b.length / b.sampleRate : 0;
  }

  private elapsed(): number {
    return this.ctx ? Math.max(0, this.ctx.currentTime - this.sourcesStartTime) : 0;
  }

  ensureMixerGraph(): MixerGraph | null {
    if (!this.ctx) return null;
    if (!this.graph || this.graph.ctx !== this.ctx) this.graph = createMixerGraph(this.ctx, this.inputs.levels);
    return this.graph;
  }

  async startAudition(mode: PlayMode, restart = false): Promise<void> {
    const buffer = this.inputs.buffer;
    if (!buffer) return;
    this.lastPlayMode = mode;
    if (!restart && this.playMode === mode) {
      this.stopAudition();
      return;
    }
    if (this.running.length > 0) this.stopAudition();
    const seq = ++this.startSeq;

    if (!this.ctx) this.ctx = this.deps.createContext();
    const ctx = this.ctx;
    ctx.resume().catch(() => {});

    const r = this.appliedRatio;
    const analysis = this.inputs.analysis;
    const loopR = await this.deps.stretch(buffer, r);
    if (seq !== this.startSeq || this.inputs.buffer !== buffer) return;

    const layers: { buffer: AudioLike; channel: 'loop' | 'midi' }[] = [];
    if (mode !== 'groove') layers.push({ buffer: loopR, channel: 'loop' });
    if (mode !== 'loop' && analysis) {
      const kit = await this.inputs.loadKit();
      if (seq !== this.startSeq || this.inputs.buffer !== buffer) return;
      layers.push({ buffer: this.grooveLayer(analysis, loopR, kit, r), channel: 'midi' });
    }
    if (layers.length === 0) return;

    // The audible mix is built and encoded first, so the silent mirror's start
    // time and the native side's start are as close as they can be.
    const { levels } = this.inputs;
    const parts = layers.map((l) => ({ buffer: l.buffer, gain: l.channel === 'loop' ? levels.loop : levels.midi }));
    let written = this.cachedMix(parts, levels.master);
    if (!written) {
      const mix = nativeMix(parts, levels.master);
      const base64 = await this.deps.toBase64(mix);
      if (seq !== this.startSeq || this.inputs.buffer !== buffer) return;
      written = { buffers: parts.map((l) => l.buffer), gains: parts.map((l) => l.gain), master: levels.master, base64, duration: mix.length / mix.sampleRate };
      this.mixCache = [written, ...this.mixCache].slice(0, MIX_CACHE_SIZE);
    }
    const mixDuration = written.duration;
    const mixBase64 = written.base64;

    const p = mode === 'loop' || restart ? this.resumePosition : this.auditionStart;
    this.resumePosition = p;

    // Silent mirror: sources are created and recorded in one step, after the last wait.
    const t0 = ctx.currentTime + 0.03;
    const graph = this.ensureMixerGraph()!;
    this.running = layers.map((layer) => {
      const src = ctx.createBufferSource();
      src.buffer = layer.buffer as AudioBuffer;
      src.loop = true;
      src.connect(graph[layer.channel]);
      src.start(t0, wrap(p / r, layer.buffer.length / layer.buffer.sampleRate));
      return src;
    });
    this.sourcesStartTime = t0;

    // Native playback: the one audible mix.
    this.deps.native.buffer({ base64: mixBase64, loopEndSec: mixDuration });
    this.deps.native.play({ offsetSec: wrap(p / r, mixDuration) });

    this.playMode = mode;
    this.playPosition = p;
    this.startPositionUpdates();
    this.changed();
  }

  private cachedMix(parts: readonly { buffer: AudioLike; gain: number }[], master: number): MixEntry | null {
    const buffers = parts.map((l) => l.buffer);
    const gains = parts.map((l) => l.gain);
    return this.mixCache.find((e) => e.master === master && sameList(e.buffers, buffers) && sameList(e.gains, gains)) ?? null;
  }

  private grooveLayer(analysis: Pick<GrooveAnalysis, 'onsets'>, loop: AudioLike, kit: KitBuffers, r: number): AudioLike {
    const hit = this.grooveCache.find((e) => e.analysis === analysis && e.loop === loop && e.kit === kit && e.ratio === r);
    if (hit) return hit.buffer;
    const entry = { analysis, loop, kit, ratio: r, buffer: synthesizeGroove(analysis, loop, kit, 1 / r) };
    this.grooveCache = [entry, ...this.grooveCache].slice(0, MIX_CACHE_SIZE);
    return entry.buffer;
  }

  stopAudition(): void {
    // A start still waiting for its stretch or kit is dropped as well.
    this.startSeq++;
    if (!this.ctx || this.running.length === 0 || !this.inputs.buffer) return;
    this.resumePosition = wrap(this.resumePosition + this.elapsed() * this.appliedRatio, this.bufferDuration());
    this.stopSources();
    this.deps.native.stop();
    this.stopPositionUpdates();
    this.playMode = null;
    this.changed();
  }

  setAuditionStart(t: number): void {
    const mode = this.playMode;
    if (mode) this.stopAudition();
    this.auditionStart = t;
    this.resumePosition = t;
    this.changed();
    if (mode) void this.startAudition(mode, true);
  }

  /** A new loop: the audition stops and every position returns to the start. */
  bufferChanged(buffer: AudioLike | null): void {
    if (buffer === this.inputs.buffer) return;
    this.stopAudition();
    this.inputs = { ...this.inputs, buffer };
    this.mixCache = [];
    this.grooveCache = [];
    this.auditionStart = 0;
    this.resumePosition = 0;
    this.playPosition = 0;
    this.changed();
  }

  /** The workbench goes: sources, position updates and the context end. A later start begins afresh. */
  dispose(): void {
    this.startSeq++;
    this.stopSources();
    this.stopPositionUpdates();
    this.playMode = null;
    this.ctx?.close().catch(() => {});
    this.ctx = null;
    this.graph = null;
  }

  private stopSources() {
    for (const src of this.running) {
      try {
        src.stop();
      } catch {
        // already stopped
      }
      src.disconnect();
    }
    this.running = [];
  }

  private startPositionUpdates() {
    this.stopPositionUpdates();
    const request = this.deps.requestFrame ?? ((cb) => requestAnimationFrame(cb));
    const tick = () => {
      this.playPosition = wrap(this.resumePosition + this.elapsed() * this.appliedRatio, this.bufferDuration());
      this.changed();
      this.frameId = request(tick);
    };
    this.frameId = request(tick);
  }

  private stopPositionUpdates() {
    if (this.frameId === null) return;
    (this.deps.cancelFrame ?? ((id) => cancelAnimationFrame(id)))(this.frameId);
    this.frameId = null;
  }
}
