// One audition play button: starts its mode, and reads "⏸ Pause" while that mode plays.
import type { PlayMode } from './auditionPlayer';

export interface PlayButtonProps {
  mode: PlayMode;
  label: string;
  title?: string;
  playMode: PlayMode | null;
  disabled?: boolean;
  onPlay: (mode: PlayMode) => void;
}

export const PLAY_LABELS: Readonly<Record<PlayMode, string>> = Object.freeze({
  loop: '▶ Play loop',
  groove: '♪ Play MIDI',
  both: '♪♪ Play Both',
});

export function PlayButton({ mode, label, title, playMode, disabled, onPlay }: PlayButtonProps) {
  const playing = playMode === mode;
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      data-play={mode}
      onClick={() => onPlay(mode)}
      className={
        'rounded-sharp border px-3 py-1.5 text-xs font-semibold uppercase tracking-wide transition disabled:cursor-not-allowed disabled:opacity-40 ' +
        (playing
          ? 'border-gold bg-gold text-onaccent shadow-[0_0_12px_rgb(var(--c-gold)/0.55)]'
          : 'border-hair bg-panel2 text-text hover:border-gold')
      }
    >
      {playing ? '⏸ Pause' : label}
    </button>
  );
}
