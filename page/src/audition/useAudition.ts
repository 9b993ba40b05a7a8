// The workbench's audition: the player, the audition tempo, the restarts
// after changes and the Space key.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { AudioLike, GrooveAnalysis, KitBuffers } from '../../engine';
import { AuditionPlayer, type AuditionSnapshot, type PlayMode } from './auditionPlayer';
import type { MixerGraph } from './mixerGraph';
import { followMixLevels } from './mixerGraph';
import type { MixLevels } from './mixLevels';
import { nativePreview, nativeStretchDeps, wavToBase64Paced } from './nativeLink';
import { createAuditionStretcher, requestNativeStretch } from './stretchClient';
import { auditionRatio } from './tempo';

export const RATIO_RESTART_MS = 220;
export const KIT_RESTART_MS = 180;
export const LEVELS_RESTART_MS = 250;

export interface AuditionOptions {
  /** The loaded buffer (`sourceBuffer`). */
  buffer: AudioLike | null;
  exportAnalysis: GrooveAnalysis | null;
  sourceBpm: number;
  /** The Extractor tab is showing: the Space key acts only then. */
  active: boolean;
  mixLevels: MixLevels;
  kitId: string;
  customKit: unknown;
  loadKitBuffers: () => Promise<KitBuffers>;
}

export interface Audition {
  playMode: PlayMode | null;
  playPosition: number;
  /** Progress 0..1 while an audition runs, else null. */
  playProgress: number | null;
  auditionStart: number;
  graph: MixerGraph | null;
  auditionBpm: number | null;
  setAuditionBpm(bpm: number | null): void;
  ratio: number;
  startAudition(mode: PlayMode, restart?: boolean): Promise<void>;
  stopAudition(): void;
  setAuditionStart(seconds: number): void;
}

/** Runs `fn` once `ms` after the last of a run of calls; `cancel` drops a pending run. */
function useSettle() {
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(() => () => timers.current.forEach((t) => clearTimeout(t)), []);
  return useMemo(
    () => ({
      after(name: string, ms: number, fn: () => void) {
        clearTimeout(timers.current.get(name));
        timers.current.set(
          name,
          setTimeout(() => {
            timers.current.delete(name);
            fn();
          }, ms),
        );
      },
      cancel(name: string) {
        clearTimeout(timers.current.get(name));
        timers.current.delete(name);
      },
    }),
    [],
  );
}

const isTextTarget = (t: EventTarget | null) => {
  if (!(t instanceof HTMLElement)) return false;
  return t instanceof HTMLInputElement || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement || t.isContentEditable;
};

export function useAudition(options: AuditionOptions): Audition {
  const { buffer, exportAnalysis, sourceBpm, active, mixLevels, kitId, customKit, loadKitBuffers } = options;
  const [snapshot, setSnapshot] = useState<AuditionSnapshot>({ playMode: null, playPosition: 0, auditionStart: 0, graph: null });
  const [auditionBpm, setAuditionBpm] = useState<number | null>(null);
  const settle = useSettle();

  const [player] = useState(() => {
    const stretcher = createAuditionStretcher((b, r) => {
      const deps = nativeStretchDeps();
      return deps ? requestNativeStretch(b, r, deps) : Promise.resolve(null);
    });
    return new AuditionPlayer(
      { buffer, analysis: exportAnalysis, levels: mixLevels, loadKit: loadKitBuffers },
      {
        createContext: () => new AudioContext(),
        stretch: (b, r) => stretcher.stretchForAudition(b, r),
        native: nativePreview,
        toBase64: wavToBase64Paced,
        onChange: setSnapshot,
      },
    );
  });

  // A new buffer stops the audition and returns its positions to the start;
  // the other inputs are read by the next start.
  useLayoutEffect(() => {
    player.bufferChanged(buffer);
    player.inputs = { buffer, analysis: exportAnalysis, levels: mixLevels, loadKit: loadKitBuffers };
  });

  useEffect(() => () => player.dispose(), [player]);

  const restart = useCallback(() => {
    const mode = player.playMode;
    if (!mode) return;
    player.stopAudition();
    void player.startAudition(mode, true);
  }, [player]);

  // Tempo: applied at once while idle, 220 ms after the last change while playing.
  const ratio = auditionRatio(auditionBpm, sourceBpm);
  useEffect(() => {
    if (ratio === player.appliedRatio) {
      settle.cancel('ratio');
      return;
    }
    if (!player.playMode) {
      player.appliedRatio = ratio;
      return;
    }
    settle.after('ratio', RATIO_RESTART_MS, () => {
      const mode = player.playMode;
      player.stopAudition();
      player.appliedRatio = ratio;
      if (mode) void player.startAudition(mode, true);
    });
  }, [ratio, player, settle]);

  // Kit or groove changes rebuild a groove audition after 180 ms.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (player.playMode === 'groove' || player.playMode === 'both') settle.after('kit', KIT_RESTART_MS, restart);
  }, [kitId, customKit, exportAnalysis, player, settle, restart]);

  // Levels: the silent mirror follows at once, the native mix 250 ms after the last change.
  const firstLevels = useRef(true);
  useEffect(() => {
    if (firstLevels.current) {
      firstLevels.current = false;
      return;
    }
    if (player.graph && player.ctx) followMixLevels(player.graph, mixLevels);
    if (player.playMode) settle.after('levels', LEVELS_RESTART_MS, restart);
  }, [mixLevels, player, settle, restart]);

  // Space: stop what plays, or start the last mode, unless typing in a field.
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== 'Space' || e.repeat || e.metaKey || e.ctrlKey || e.altKey || isTextTarget(e.target)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (player.playMode) player.stopAudition();
      else if (player.inputs.buffer) void player.startAudition(player.lastPlayMode);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [active, player]);

  const duration = buffer ? buffer.length / buffer.sampleRate : 0;
  const startAudition = useCallback((mode: PlayMode, r = false) => player.startAudition(mode, r), [player]);
  const stopAudition = useCallback(() => player.stopAudition(), [player]);
  const setAuditionStart = useCallback((t: number) => player.setAuditionStart(t), [player]);
  // One object while nothing of it changes: a groove edit hands the same one
  // on, so the views that read it skip the edit's render.
  return useMemo(
    () => ({
      playMode: snapshot.playMode,
      playPosition: snapshot.playPosition,
      playProgress: snapshot.playMode && duration > 0 ? snapshot.playPosition / duration : null,
      auditionStart: snapshot.auditionStart,
      graph: snapshot.graph,
      auditionBpm,
      setAuditionBpm,
      ratio,
      startAudition,
      stopAudition,
      setAuditionStart,
    }),
    [snapshot, duration, auditionBpm, ratio, startAudition, stopAudition, setAuditionStart],
  );
}
