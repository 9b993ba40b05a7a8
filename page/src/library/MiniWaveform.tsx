// The small bar waveform of an asset row.
import { heatColor } from '../ui/colors.ts';
import { maxPool, meanPool } from './waveform.ts';

export interface MiniWaveformProps {
  peaks: readonly number[];
  tone?: readonly number[];
  bars: number;
  height: number;
}

const GOLD = '#E0A43B';

export function MiniWaveform({ peaks, tone, bars, height }: MiniWaveformProps) {
  const values = maxPool(peaks, bars);
  const tones = tone && tone.length > 0 ? meanPool(tone, values.length) : null;
  return (
    <svg
      viewBox={`0 0 ${values.length * 3} ${height}`}
      preserveAspectRatio="none"
      width="100%"
      height={height}
      className="block"
      aria-hidden="true"
    >
      {values.map((v, i) => {
        const h = Math.max(1, Math.max(0, v) * height);
        const t = tones?.[i];
        return <rect key={i} x={3 * i} y={(height - h) / 2} width={2} height={h} fill={t === undefined ? GOLD : heatColor(t)} />;
      })}
    </svg>
  );
}
