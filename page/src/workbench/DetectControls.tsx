// Detection mode, the per-voice balance and "Reset".
import { memo } from 'react';
import type { EditState } from './editState';
import { DETECT_MODES, DETECT_VOICE_COLORS, gainTooltip, type GainKey } from './workbenchTables';

export interface DetectControlsProps {
  gains: EditState['gains'];
  layered: boolean;
  pinnedCount: number;
  onLayered: (layered: boolean) => void;
  onGain: (key: GainKey, gain: number) => void;
  onReset: () => void;
}

export const DetectControls = memo(function DetectControls({ gains, layered, pinnedCount, onLayered, onGain, onReset }: DetectControlsProps) {
  return (
    <div className="flex min-w-[280px] flex-col gap-1.5 rounded-sharp border border-hair bg-panel2 px-3 py-2" data-detect="">
      <div className="flex items-center gap-2">
        <span className="font-mono text-[10px] font-medium uppercase tracking-[0.18em] text-gold">Detect</span>
        <div className="flex overflow-hidden rounded-sharp border border-hair">
          {DETECT_MODES.map((m) => (
            <button
              key={m.label}
              type="button"
              title={m.tooltip}
              aria-pressed={layered === m.layered}
              onClick={() => onLayered(m.layered)}
              className={`px-2 py-0.5 font-mono text-[10px] uppercase tracking-wider ${
                layered === m.layered ? 'bg-goldsoft text-gold' : 'text-muted hover:text-text'
              }`}
            >
              {m.label}
            </button>
          ))}
        </div>
      </div>
      {DETECT_VOICE_COLORS.map(({ key, color }) => (
        <label key={key} className="flex items-center gap-2" title={gainTooltip(key, gains[key])}>
          <span className="w-12 font-mono text-[10px] tracking-wider" style={{ color }}>
            {key.toUpperCase()}
          </span>
          <input
            type="range"
            min={0}
            max={200}
            step={1}
            value={Math.round(gains[key] * 100)}
            onChange={(ev) => onGain(key, Number(ev.currentTarget.value) / 100)}
            className="flex-1"
            style={{ accentColor: color }}
            aria-label={`${key} balance`}
          />
        </label>
      ))}
      <div className="flex items-center gap-2">
        <button
          type="button"
          onClick={onReset}
          className="rounded-sharp border border-hair px-2 py-0.5 font-mono text-[10px] uppercase tracking-wider text-muted hover:text-text"
        >
          Reset
        </button>
        <span className="whitespace-nowrap text-[10px] text-faint" data-detect-hint="">
          wrong voice? click the hit in Transients to pin it
          {/* Room kept for the count, so pinning a hit moves nothing under the pointer. */}
          <span className="inline-block min-w-[12ch]">{pinnedCount > 0 ? ` · ${pinnedCount} pinned` : ''}</span>
        </span>
      </div>
    </div>
  );
});
