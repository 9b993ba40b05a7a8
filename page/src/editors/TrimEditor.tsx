// The "Trim" panel: in and out handles over the untrimmed take, bar-length
// buttons from the in point, and the apply step.
import { useMemo, type MouseEvent as ReactMouseEvent, type ReactElement } from 'react';
import type { AudioLike } from '../../engine';
import { PASSIVE_LAYER_STYLE } from './pointer';
import { useElementCache, useLatest, useWindowDrag } from './hooks';
import { HitTiles } from './tiles';
import {
  TRIM_BAR_COUNTS,
  TRIM_COLUMNS,
  TRIM_VIEW_H,
  TRIM_VIEW_W,
  barButtonDisabled,
  barButtonLabel,
  barButtonSelection,
  moveHandle,
  nearerHandle,
  trimOverview,
  trimReadout,
  trimTimeAt,
  type TrimSelection,
} from './trim';

export type { TrimSelection } from './trim';

export interface TrimEditorProps {
  raw: AudioLike;
  bpm: number;
  sel: TrimSelection;
  setSel: (next: TrimSelection | ((prev: TrimSelection) => TrimSelection)) => void;
  onApply: () => void;
  onClose: () => void;
}

const ACCENT = 'rgb(var(--c-gold))';
const HAIR = 'var(--c-hair)';

const takeSeconds = (raw: AudioLike) => (raw.sampleRate > 0 ? raw.length / raw.sampleRate : 0);

/**
 * One column per slice of the take, accent inside the selection. A handle
 * drag flips a few columns: kept elements and tiles repaint only those.
 */
function useTrimColumns(peaks: Float32Array, duration: number, a: number, b: number): ReactElement[] {
  const cached = useElementCache();
  const bars: ReactElement[] = [];
  for (let c = 0; c < TRIM_COLUMNS; c++) {
    const h = Math.max(1, peaks[c] * 56);
    const start = duration > 0 ? (c / TRIM_COLUMNS) * duration : 0;
    const inside = start >= a && start <= b;
    bars.push(
      cached(String(c), [h, inside], () => (
        <rect key={c} x={2 * c} y={(TRIM_VIEW_H - h) / 2} width={1.8} height={h} fill={inside ? ACCENT : HAIR} fillOpacity={inside ? 0.75 : 0.6} />
      )),
    );
  }
  return bars;
}

const STACK_STYLE = { position: 'relative', height: TRIM_VIEW_H } as const;

export function TrimEditor({ raw, bpm, sel, setSel, onApply, onClose }: TrimEditorProps) {
  const peaks = useMemo(() => trimOverview(raw), [raw]);
  const duration = takeSeconds(raw);
  const beginDrag = useWindowDrag();
  const selRef = useLatest(sel);
  const columns = useTrimColumns(peaks, duration, sel.a, sel.b);

  const xOf = (t: number) => (duration > 0 ? (t / duration) * TRIM_VIEW_W : 0);
  const xa = xOf(sel.a);
  const xb = xOf(sel.b);

  const onMouseDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    const el = e.currentTarget;
    const box = el.getBoundingClientRect();
    if (!(box.width > 0) || !(duration > 0)) return;
    const start = selRef.current;
    const handle = nearerHandle(start, trimTimeAt(e.clientX, box.left, box.width, duration));
    // Left and width are those of the press: the drawing does not move during a drag.
    const apply = (clientX: number) => setSel(moveHandle(start, handle, trimTimeAt(clientX, box.left, box.width, duration)));
    apply(e.clientX);
    beginDrag((ev) => apply(ev.clientX));
  };

  const button = 'rounded-sharp border border-hair px-2 py-0.5 text-xs text-muted hover:border-gold/60 hover:text-text disabled:cursor-default disabled:opacity-40 disabled:hover:border-hair disabled:hover:text-muted';

  return (
    <div className="rounded-sharp border border-gold/40 bg-panel p-3" data-editor="trim">
      <div className="mb-2 flex flex-wrap items-baseline gap-x-3 gap-y-1">
        <span className="text-xs font-bold uppercase tracking-widest text-gold">Trim</span>
        <span className="text-xs text-faint">drag a handle to set in/out · bar buttons cut an exact length from the in point</span>
        <span className="ml-auto font-mono text-xs text-text" data-role="trim-readout">
          {trimReadout(sel, bpm)}
        </span>
      </div>
      <div style={STACK_STYLE} className="cursor-col-resize select-none" onMouseDown={onMouseDown} data-role="trim-drawing">
        <HitTiles items={columns} w={TRIM_VIEW_W} h={TRIM_VIEW_H} />
        <svg viewBox={`0 0 ${TRIM_VIEW_W} ${TRIM_VIEW_H}`} preserveAspectRatio="none" width="100%" height={TRIM_VIEW_H} style={PASSIVE_LAYER_STYLE} aria-hidden="true">
          <rect x={0} y={0} width={Math.max(0, xa)} height={TRIM_VIEW_H} fill="black" opacity={0.35} />
          <rect x={xb} y={0} width={Math.max(0, TRIM_VIEW_W - xb)} height={TRIM_VIEW_H} fill="black" opacity={0.35} />
          <line x1={xa} x2={xa} y1={0} y2={TRIM_VIEW_H} stroke={ACCENT} strokeWidth={1.6} />
          <rect x={xa} y={0} width={6} height={12} fill={ACCENT} />
          <line x1={xb} x2={xb} y1={0} y2={TRIM_VIEW_H} stroke={ACCENT} strokeWidth={1.6} />
          <rect x={xb - 6} y={0} width={6} height={12} fill={ACCENT} />
        </svg>
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-2">
        <span className="text-xs text-faint">From the in point:</span>
        {TRIM_BAR_COUNTS.map((n) => (
          <button
            key={n}
            type="button"
            className={button}
            disabled={barButtonDisabled(sel, n, bpm, duration)}
            onClick={() => setSel((prev) => barButtonSelection(prev, n, bpm, duration))}
          >
            {barButtonLabel(n)}
          </button>
        ))}
        <button type="button" className={button} onClick={() => setSel({ a: 0, b: duration })}>
          Full
        </button>
        <span className="ml-auto flex gap-2">
          <button type="button" className={button} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="rounded-sharp bg-gold px-3 py-0.5 text-xs font-bold text-onaccent hover:brightness-110" onClick={onApply}>
            Apply trim
          </button>
        </span>
      </div>
    </div>
  );
}
