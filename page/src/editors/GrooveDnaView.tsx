// Groove DNA: the loop folded onto one bar of steps; a click on a used step
// mutes or unmutes it in every bar.
import { memo, type MouseEvent as ReactMouseEvent } from 'react';
import { DRAWING_STYLE } from './pointer';
import { heatColor } from '../ui/colors';
import { DNA_VIEW_H as H, DNA_VIEW_W as W, dnaColumns, type GrooveDnaSlots } from './grooveDna';

export interface GrooveDnaViewProps {
  dna: GrooveDnaSlots;
  perBar: number;
  gridDiv: number;
  muted: Readonly<Record<number, boolean | undefined>>;
  onToggle: (step: number) => void;
}

const MONO = "'DM Mono', ui-monospace, monospace";

function GrooveDnaViewDrawing({ dna, perBar, gridDiv, muted, onToggle }: GrooveDnaViewProps) {
  const cols = dnaColumns(dna, perBar, gridDiv, muted);
  return (
    <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={DRAWING_STYLE} className="block select-none" data-editor="groove-dna">
      {cols.map((c) => {
        const level = (dna.slots[c.step] ?? 0) / 127;
        const count = dna.counts[c.step] ?? 0;
        const centre = c.x + c.width / 2;
        const live = c.used && !c.muted;
        // A box without an outline takes its opacity on the fill alone: the
        // same pixels, without a compositing group per box that the browser
        // sorts on every frame of a drag.
        const click = c.used ? (e: ReactMouseEvent) => (e.preventDefault(), onToggle(c.step)) : undefined;
        return (
          <g key={c.step} data-step={c.step} className={c.used ? 'cursor-pointer' : 'cursor-default'} onClick={click}>
            <rect
              x={c.x + 1}
              y={14}
              width={Math.max(0, c.width - 2)}
              height={70}
              rx={1.5}
              fill={live ? heatColor(1 - level) : 'var(--c-hair)'}
              fillOpacity={live ? 0.25 + 0.75 * level : undefined}
              opacity={live ? undefined : c.used ? 0.9 : 1}
              stroke={c.muted ? 'rgb(var(--c-gold) / .5)' : undefined}
              strokeWidth={c.muted ? 1 : undefined}
              strokeDasharray={c.muted ? '3 2' : undefined}
            />
            {c.used && c.muted && (
              <text x={centre} y={51} textAnchor="middle" fontSize={9} fontFamily={MONO} fill="rgb(var(--c-gold) / .8)">
                ✕
              </text>
            )}
            {c.beatNumber !== null && (
              <text x={centre} y={93} textAnchor="middle" fontSize={7.5} fontFamily={MONO} fill="var(--c-faint)">
                {c.beatNumber}
              </text>
            )}
            {count > 1 && !c.muted && (
              <text x={centre} y={10} textAnchor="middle" fontSize={7} fontFamily={MONO} fill="var(--c-muted)">
                ×{count}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}

/** Re-renders when its fold, grid, mutes or callback change, not on every workbench render. */
export const GrooveDnaView = memo(GrooveDnaViewDrawing);
