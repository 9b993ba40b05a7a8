import { LOOP_LENGTHS, loopLengthEnabled, loopLengthLabel, loopLengthTooltip, loopReadout, type LoopLength, type TakeCut } from './loopLength';
import type { CaptureTake } from './records';

export interface LoopLengthBarProps {
  take: CaptureTake;
  loopLength: LoopLength | null;
  cut: TakeCut;
  onChoose: (choice: LoopLength) => void;
}

export function LoopLengthBar({ take, loopLength, cut, onChoose }: LoopLengthBarProps) {
  const duration = take.buffer.length / take.buffer.sampleRate;
  return (
    <div
      className="flex w-full basis-full flex-wrap items-center gap-3 rounded-sharp border border-gold/25 bg-bg/60 px-3 py-1.5 font-mono text-[10px] uppercase tracking-wider"
      data-testid="loop-length-bar"
    >
      <span className="text-muted">✂ Loop length</span>
      <div className="flex overflow-hidden rounded-sharp border border-hair" role="group" aria-label="Loop length">
        {LOOP_LENGTHS.map((choice) => {
          const enabled = loopLengthEnabled(choice, take.bpm, duration);
          const selected = choice === loopLength;
          return (
            <button
              key={String(choice)}
              type="button"
              title={loopLengthTooltip(choice)}
              disabled={!enabled}
              aria-pressed={selected}
              onClick={() => onChoose(choice)}
              className={`border-r border-hair px-2.5 py-1 uppercase last:border-r-0 ${
                selected ? 'bg-goldsoft text-gold' : 'text-muted hover:text-text'
              } ${enabled ? '' : 'cursor-not-allowed opacity-30'}`}
            >
              {loopLengthLabel(choice)}
            </button>
          );
        })}
      </div>
      <span className="text-faint normal-case" data-testid="loop-readout">
        {loopReadout(cut, duration)}
      </span>
    </div>
  );
}
