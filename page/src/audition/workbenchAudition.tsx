// The audition as the workbench sees it: one hook that holds the kits, the
// mixer levels, the player and the audio-export render, and the views the
// workbench places in its header and between its panels.
import { memo, useCallback, useMemo } from 'react';
import type { GrooveAnalysis } from '../../engine';
import { AuditionMixer } from './AuditionMixer';
import type { PlayMode } from './auditionPlayer';
import { CustomKitPanel } from './CustomKitPanel';
import { CUSTOM_KIT } from './kits';
import type { MixLevels } from './mixLevels';
import { useAudioExportBytes } from './useAudioExportBytes';
import { useAudition, type Audition as Player } from './useAudition';
import { useKits, type KitState } from './useKits';
import { useMixLevels } from './useMixLevels';

export type { PlayMode };

export interface AuditionInputs {
  /** The buffer analysed and auditioned, or null. */
  sourceBuffer: AudioBuffer | null;
  sourceBpm: number;
  exportAnalysis: GrooveAnalysis | null;
  hostBpm: number;
  /** The Extractor tab is showing. */
  active: boolean;
  /** The export choice: audio exports render in the background. */
  mapId: string;
}

export interface Audition extends Player {
  /** A load begins: the audition tempo follows the source again. */
  followSourceTempo: () => void;
  /** The last finished audio-export render, or null. */
  audioExportBytes: Uint8Array | null;
  /** The custom kit is chosen: its panel shows. */
  customKitChosen: boolean;
  kits: KitState;
  mixLevels: MixLevels;
  setMixLevels: (levels: MixLevels) => void;
}

export function useWorkbenchAudition(inputs: AuditionInputs): Audition {
  const kits = useKits();
  const [mixLevels, setMixLevels] = useMixLevels();
  const player = useAudition({
    buffer: inputs.sourceBuffer,
    exportAnalysis: inputs.exportAnalysis,
    sourceBpm: inputs.sourceBpm,
    active: inputs.active,
    mixLevels,
    kitId: kits.kitId,
    customKit: kits.customKit,
    loadKitBuffers: kits.loadKitBuffers,
  });
  const audioExportBytes = useAudioExportBytes({
    mapId: inputs.mapId,
    buffer: inputs.sourceBuffer,
    exportAnalysis: inputs.exportAnalysis,
    mixLevels,
    loadKitBuffers: kits.loadKitBuffers,
  });
  const { setAuditionBpm } = player;
  const followSourceTempo = useCallback(() => setAuditionBpm(null), [setAuditionBpm]);
  const customKitChosen = kits.kitId === CUSTOM_KIT;
  // The same object while none of its parts changes, so a groove edit leaves
  // the views that take it alone.
  return useMemo(
    () => ({ ...player, followSourceTempo, audioExportBytes, customKitChosen, kits, mixLevels, setMixLevels }),
    [player, followSourceTempo, audioExportBytes, customKitChosen, kits, mixLevels, setMixLevels],
  );
}

export interface AuditionSlotProps {
  audition: Audition;
}

export const AuditionMixerMount = memo(function AuditionMixerMount({ audition }: AuditionSlotProps) {
  const { graph, mixLevels, setMixLevels, playMode } = audition;
  return <AuditionMixerView graph={graph} mixLevels={mixLevels} setMixLevels={setMixLevels} active={playMode !== null} />;
});

// Memoized on its own props: the audition object also changes with the play
// position, which the mixer does not show.
const AuditionMixerView = memo(AuditionMixer);

export const CustomKitPanelMount = memo(function CustomKitPanelMount({ audition }: AuditionSlotProps) {
  return <CustomKitPanelView kits={audition.kits} />;
});

const CustomKitPanelView = memo(CustomKitPanel);
