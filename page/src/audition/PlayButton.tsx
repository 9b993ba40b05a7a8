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
      className={`rounded-sharp border px-3 py-1.5 font-mono text-[11px] tracking-wider disabled:opacity-40 ${
        playing ? 'border-gold bg-goldsoft text-gold shadow-[0_0_12px_rgb(var(--c-gold)/0.5)]' : 'border-hair text-text'
      }`}
    >
      {playing ? '⏸ Pause' : label}
    </button>
  );
}
