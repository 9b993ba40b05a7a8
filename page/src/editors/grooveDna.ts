// The Groove DNA fold: every bar of the loop laid onto one bar of steps.
import type { GrooveAnalysis } from '../../engine';

export const DNA_VIEW_W = 352;
export const DNA_VIEW_H = 96;

export interface GrooveDnaSlots {
  /** Per step of the bar, the loudest velocity on it, 0 when none. */
  slots: number[];
  /** Per step of the bar, how many hits land on it. */
  counts: number[];
}

/** The fold of the edited analysis (muted steps keep their hits here); null without one. */
export function grooveDnaSlots(analysis: Pick<GrooveAnalysis, 'onsets'> | null | undefined, stepsPerBar: number): GrooveDnaSlots | null {
  if (!analysis) return null;
  const n = Number.isInteger(stepsPerBar) && stepsPerBar > 0 ? stepsPerBar : 0;
  const slots = new Array<number>(n).fill(0);
  const counts = new Array<number>(n).fill(0);
  if (n === 0) return { slots, counts };
  for (const hit of analysis.onsets) {
    const i = (((hit.gridIndex % n) + n) % n) | 0;
    slots[i] = Math.max(slots[i], hit.velocity);
    counts[i] += 1;
  }
  return { slots, counts };
}

export interface DnaColumn {
  step: number;
  x: number;
  width: number;
  beat: boolean;
  /** The beat's number under a beat column, else null. */
  beatNumber: number | null;
  used: boolean;
  muted: boolean;
}

/** One column per step of the bar. */
export function dnaColumns(dna: GrooveDnaSlots, perBar: number, gridDiv: number, muted: Readonly<Record<number, boolean | undefined>>): DnaColumn[] {
  const w = perBar > 0 ? DNA_VIEW_W / perBar : 0;
  const out: DnaColumn[] = [];
  for (let i = 0; i < perBar; i++) {
    const beat = gridDiv > 0 && i % gridDiv === 0;
    out.push({
      step: i,
      x: i * w,
      width: w,
      beat,
      beatNumber: beat ? i / gridDiv + 1 : null,
      used: (dna.slots[i] ?? 0) > 0,
      muted: !!muted[i],
    });
  }
  return out;
}
