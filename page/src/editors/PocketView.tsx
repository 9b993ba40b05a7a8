// The Pocket: each hit's deviation from its grid line, one dot per hit; a
// vertical drag on a dot moves the hit off or onto its line.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import type { GrooveAnalysis, Hit } from '../../engine';
import { deviationColor } from '../ui/colors';
import { PASSIVE_LAYER_STYLE } from './pointer';
import { HitTiles } from './tiles';
import { indexOfSameHit } from './hitOrder';
import { sameProps, useElementList, useHitLayout, useLatest, useWindowDrag } from './hooks';
import {
  POCKET_CENTRE_Y,
  POCKET_VIEW_H as H,
  POCKET_VIEW_W as W,
  nudgeStart,
  nudgeValue,
  pocketHoverLabel,
  pocketPolyline,
  pocketScale,
  pocketX,
  pocketY,
} from './pocket';

export interface PocketViewProps {
  analysis: GrooveAnalysis;
  hover: Hit | null;
  setHover: (hit: Hit | null) => void;
  onNudge: (index: number, devMs: number) => void;
}

const HAIR = 'var(--c-hair)';
const TEXT = 'var(--c-text)';
const FAINT = 'var(--c-faint)';
const MONO = "'DM Mono', ui-monospace, monospace";

const StepLines = memo(function StepLines({ steps, gridDiv }: { steps: number; gridDiv: number }) {
  const lines = [];
  const perBar = gridDiv * 4;
  for (let n = 0; n <= steps; n++) {
    const x = pocketX(n, steps);
    lines.push(<line key={n} x1={x} x2={x} y1={10} y2={100} strokeWidth={0.6} stroke={perBar > 0 && n % perBar === 0 ? 'rgb(var(--c-gold) / .3)' : HAIR} />);
  }
  return <g>{lines}</g>;
});

interface DotProps {
  index: number;
  /** The dot's render key, under which it hands its element to `onElement`. */
  renderKey: string;
  onElement: (key: string, el: SVGLineElement | null) => void;
  x: number;
  y: number;
  velocity: number;
  devMs: number;
  onDown: (index: number, e: ReactMouseEvent) => void;
  onEnter: (index: number) => void;
  onLeave: (index: number) => void;
}

// A dot is a round-capped line too short to see, painted as a circle of the
// stroke's width: its end points are plain attributes, where a circle's
// centre is a style property, so a change of scale that moves every dot costs
// no style recalculation of hundreds of elements. Not zero-length: WebKit
// paints the caps of a zero-length line without the stroke's opacity.
const DOT_LENGTH = 0.001;

const Dot = memo(function Dot({ index, renderKey, onElement, x, y, velocity, devMs, onDown, onEnter, onLeave }: DotProps) {
  const ref = useCallback((el: SVGLineElement | null) => onElement(renderKey, el), [onElement, renderKey]);
  return (
    <line
      ref={ref}
      x1={x}
      x2={x + DOT_LENGTH}
      y1={y}
      y2={y}
      stroke={deviationColor(devMs)}
      strokeOpacity={0.85}
      strokeWidth={2 * (3 + (velocity / 127) * 2.5)}
      strokeLinecap="round"
      className="cursor-ns-resize"
      data-hit={index}
      onMouseDown={(e) => onDown(index, e)}
      onMouseEnter={() => onEnter(index)}
      onMouseLeave={() => onLeave(index)}
    />
  );
});

/** A dot's element and the y this view last gave it (null: what React rendered). */
interface PlacedDot {
  el: SVGLineElement;
  y: number | null;
}

/**
 * Gives each dot its hit's y at `scale` where it has another. Through the
 * lengths' values rather than attribute text: hundreds of attributes parsed on
 * every move cost more than the drawing; the geometry is the same, only the
 * attribute's text comes out shorter than React's.
 */
function placeDots(dots: ReadonlyMap<string, PlacedDot>, keys: readonly string[], onsets: readonly Pick<Hit, 'devMs'>[], scale: number) {
  for (let i = 0; i < onsets.length; i++) {
    const dot = dots.get(keys[i]);
    if (!dot) continue;
    const y = pocketY(onsets[i].devMs, scale);
    if (dot.y === y) continue;
    dot.el.y1.baseVal.value = y;
    dot.el.y2.baseVal.value = y;
    dot.y = y;
  }
}

function PocketViewDrawing(props: PocketViewProps) {
  const { analysis, hover } = props;
  const { onsets, steps, gridDiv } = analysis;
  const latest = useLatest(props);
  const beginDrag = useWindowDrag();
  const scale = useMemo(() => pocketScale(onsets), [onsets]);
  const { keys, order } = useHitLayout(onsets);
  const polyline = useMemo(() => (onsets.length > 1 ? pocketPolyline(onsets, steps, scale) : ''), [onsets, steps, scale]);

  const onDown = useCallback((index: number, e: ReactMouseEvent) => {
    e.preventDefault();
    const a = latest.current.analysis;
    const hit = a.onsets[index];
    if (!hit) return;
    const svg = (e.currentTarget as SVGElement).ownerSVGElement;
    const heightPx = svg ? svg.getBoundingClientRect().height : 0;
    const start = nudgeStart(a, hit, e.screenY, heightPx);
    // The hit is followed by identity: a nudge past a hit of the same step
    // re-sorts the list, and the press's position then names the other hit.
    let at = index;
    beginDrag((ev) => {
      const now = latest.current;
      at = indexOfSameHit(now.analysis.onsets, hit, at);
      if (at >= 0) now.onNudge(at, nudgeValue(start, ev.screenY));
    });
  }, [beginDrag, latest]);
  const onEnter = useCallback((index: number) => {
    const hit = latest.current.analysis.onsets[index];
    if (hit) latest.current.setHover(hit);
  }, [latest]);
  const onLeave = useCallback(() => latest.current.setHover(null), [latest]);

  const hovered = hover && onsets.includes(hover) ? hover : null;
  const hx = hover ? pocketX(hover.gridIndex, steps) : 0;
  const hy = hover ? pocketY(hover.devMs, scale) : 0;

  // A dot's element is kept while its own inputs stay: a new scale, which
  // moves every dot, is written straight to their end points below instead of
  // re-rendering hundreds of dots through React.
  const placed = useRef(new Map<string, PlacedDot>());
  const onElement = useCallback((key: string, el: SVGLineElement | null) => {
    if (el) placed.current.set(key, { el, y: null });
    else placed.current.delete(key);
  }, []);
  const dots = useElementList([order, onsets, keys, steps, onDown, onEnter, onLeave, onElement], (cached) =>
    order.map((i) => {
      const hit = onsets[i];
      const x = pocketX(hit.gridIndex, steps);
      return cached(keys[i], [i, x, hit.velocity, hit.devMs, onDown, onEnter, onLeave, onElement], () => (
        <Dot
          key={keys[i]}
          renderKey={keys[i]}
          onElement={onElement}
          index={i}
          x={x}
          y={pocketY(hit.devMs, scale)}
          velocity={hit.velocity}
          devMs={hit.devMs}
          onDown={onDown}
          onEnter={onEnter}
          onLeave={onLeave}
        />
      ));
    }),
  );
  // Before paint, every dot gets the y of its hit at the current scale, as a
  // fresh render would write it; a kept element may carry an older scale's y.
  // Every commit that can write a y itself (a new element) changes `dots`.
  useLayoutEffect(() => placeDots(placed.current, keys, onsets, scale), [dots, keys, onsets, scale]);

  // Step lines and captions sit in a drawing of their own under the dots, so
  // a drag does not repaint them, the line through the dots in another, the
  // dots in tiles over those; the hovered dot and the label sit in one over
  // the dots, so a hover does not repaint the dots.
  return (
    <div className="select-none" style={{ position: 'relative', height: H }} data-editor="pocket">
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={PASSIVE_LAYER_STYLE} aria-hidden="true">
        <StepLines steps={steps} gridDiv={gridDiv} />
        <line x1={0} x2={W} y1={POCKET_CENTRE_Y} y2={POCKET_CENTRE_Y} stroke="rgb(var(--c-gold) / .6)" strokeWidth={1} strokeDasharray="4 3" />
        <text x={4} y={16} fontSize={8.5} fontFamily={MONO} fill={FAINT}>
          ← pushes (early)
        </text>
        <text x={4} y={102} fontSize={8.5} fontFamily={MONO} fill={FAINT}>
          ← drags (late)
        </text>
      </svg>
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={PASSIVE_LAYER_STYLE} aria-hidden="true">
        {polyline && <polyline points={polyline} fill="none" stroke={FAINT} strokeWidth={1} />}
      </svg>
      <HitTiles items={dots} w={W} h={H} />
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={PASSIVE_LAYER_STYLE} aria-hidden="true" pointerEvents="none">
        {hovered && <circle cx={pocketX(hovered.gridIndex, steps)} cy={pocketY(hovered.devMs, scale)} r={6} fill={deviationColor(hovered.devMs)} />}
        {hover && (
          <text x={Math.min(610, hx + 8)} y={Math.max(14, hy - 8)} fontSize={9} fontFamily={MONO} fill={TEXT} data-role="hover-label">
            {pocketHoverLabel(hover)}
          </text>
        )}
      </svg>
    </div>
  );
}

/** Re-renders only when what it draws changes, not on every workbench render. */
export const PocketView = memo(PocketViewDrawing, sameProps<PocketViewProps>('onNudge', 'setHover'));
