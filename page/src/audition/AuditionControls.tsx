// The header's audition group: groove and both play buttons, the Tempo
// control and the kit controls ("▶ Play loop" sits apart in the header).
import { memo } from 'react';
import { PLAY_LABELS, PlayButton } from './PlayButton';
import { KitControls } from './KitControls';
import { TempoControl } from './TempoControl';
import type { Audition } from './useAudition';
import type { KitState } from './useKits';

export interface AuditionControlsProps {
  audition: Audition;
  kits: KitState;
  sourceBpm: number;
  hostBpm: number;
}

function AuditionControlsView({ audition, kits, sourceBpm, hostBpm }: AuditionControlsProps) {
  const play = (mode: 'groove' | 'both') => void audition.startAudition(mode);
  return (
    <div data-tour="audition" className="flex flex-wrap items-center gap-2">
      <PlayButton
        mode="groove"
        label={PLAY_LABELS.groove}
        title="hear the extracted MIDI through a Ostwen kit"
        playMode={audition.playMode}
        onPlay={() => play('groove')}
      />
      <PlayButton
        mode="both"
        label={PLAY_LABELS.both}
        title="original loop + extracted groove together — if it feels doubled, the pocket transferred"
        playMode={audition.playMode}
        onPlay={() => play('both')}
      />
      <TempoControl auditionBpm={audition.auditionBpm} setAuditionBpm={audition.setAuditionBpm} sourceBpm={sourceBpm} hostBpm={hostBpm} />
      <KitControls kits={kits} />
    </div>
  );
}

/** Same when every part the controls show or call is: the play position and the rest of the audition may move on. */
function sameControls(a: AuditionControlsProps, b: AuditionControlsProps): boolean {
  return (
    a.kits === b.kits &&
    a.sourceBpm === b.sourceBpm &&
    a.hostBpm === b.hostBpm &&
    a.audition.playMode === b.audition.playMode &&
    a.audition.auditionBpm === b.audition.auditionBpm &&
    a.audition.setAuditionBpm === b.audition.setAuditionBpm &&
    a.audition.startAudition === b.audition.startAudition
  );
}

export const AuditionControls = memo(AuditionControlsView, sameControls);
