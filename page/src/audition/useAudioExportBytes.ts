// Keeps the audio export's WAV bytes up to date: a new render whenever the
// choice, the loop, the groove, the kit or the mixer levels change (under a
// drag, once at its release); a render overtaken while it waited stores nothing.
import { useEffect, useRef, useState } from 'react';
import { audioExportNeedsKit, isAudioExport, renderAudioExport, type AudioLike, type GrooveAnalysis, type KitBuffers } from '../../engine';
import type { MixLevels } from './mixLevels';
import { useOncePerFrame } from '../workbench/useOncePerFrame';

export interface AudioExportOptions {
  mapId: string;
  buffer: AudioLike | null;
  exportAnalysis: GrooveAnalysis | null;
  mixLevels: MixLevels;
  /** The current kit's samples; a new function (a new kit) starts a new render. */
  loadKitBuffers: () => Promise<KitBuffers>;
}

export function useAudioExportBytes({ mapId, buffer, exportAnalysis, mixLevels, loadKitBuffers }: AudioExportOptions): Uint8Array | null {
  const [bytes, setBytes] = useState<Uint8Array | null>(null);
  const run = useRef(0);
  // A render of a long loop takes longer than a frame: under a drag it waits for the release.
  const renderGate = useOncePerFrame({ untilRelease: true });
  // Only an audio export reads the groove: under any other choice an edit runs nothing here.
  const groove = isAudioExport(mapId) ? exportAnalysis : null;

  useEffect(() => {
    const mine = ++run.current;
    if (!isAudioExport(mapId) || !buffer) {
      setBytes(null);
      return;
    }
    let cancelled = false;
    void (async () => {
      let kit: KitBuffers = {};
      if (audioExportNeedsKit(mapId) && groove) {
        try {
          kit = await loadKitBuffers();
        } catch {
          kit = {};
        }
      }
      if (cancelled || mine !== run.current) return;
      renderGate(() => {
        if (cancelled || mine !== run.current) return;
        setBytes(renderAudioExport({ choice: mapId, buffer, analysis: groove, kit, levels: mixLevels }));
      });
    })();
    return () => {
      cancelled = true;
    };
  }, [mapId, buffer, groove, mixLevels, loadKitBuffers, renderGate]);

  return bytes;
}
