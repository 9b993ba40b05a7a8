// The Transients drawing: grid, waveform overview, one stem per hit. A click
// on a hit cycles its voice pin, a vertical drag sets its velocity, a click on
// empty space sets where the audition starts.
import { memo, useCallback, useId, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import type { GrooveAnalysis, Hit, Voice } from '../../engine';
import { heatColor } from '../ui/colors';
import { indexOfSameHit } from './hitOrder';
import { sameProps, useElementList, useHitLayout, useLatest, useWindowDrag } from './hooks';
import { LAYER_STYLE, PASSIVE_LAYER_STYLE, viewPointOf } from './pointer';
import { HitTiles } from './tiles';
import {
  TRANSIENTS_VIEW_H as H,
  TRANSIENTS_VIEW_W as W,
  dimFromX,
  dragVelocity,
  gridLinesInView,
  startFromClick,
  stemLength,
  timeToX,
  transientsHoverLabel,
  type GridLine,
} from './transients';

export interface TransientsViewProps {
  analysis: GrooveAnalysis;
  /** 0..1 while an audition plays, else null. */
  progress: number | null;
  hover: Hit | null;
  setHover: (hit: Hit | null) => void;
  onCycle: (index: number) => void;
  onVelocity: (index: number, velocity: number) => void;
  /** Index of a hit in `analysis` → its pinned voice. */
  overrides: Readonly<Record<number, Voice | undefined>>;
  /** Where the audition starts, seconds. */
  startPos: number;
  onSetStart: (seconds: number) => void;
}

const ACCENT = 'rgb(var(--c-gold))';
const HAIR = 'var(--c-hair)';
const TEXT = 'var(--c-text)';

const GridLayer = memo(function GridLayer({ lines }: { lines: GridLine[] }) {
  return (
    <g>
      {lines.map((l, i) =>
        l.bar ? (
          <line key={i} x1={l.x} x2={l.x} y1={0} y2={H} stroke="rgb(var(--c-gold) / .35)" strokeWidth={1} />
        ) : (
          <line key={i} x1={l.x} x2={l.x} y1={0} y2={H} stroke={HAIR} strokeWidth={0.5} strokeDasharray={l.beat ? undefined : '2 3'} />
        ),
      )}
    </g>
  );
});

const OverviewLayer = memo(function OverviewLayer({ peaks, tone, opacity, clip }: { peaks: readonly number[]; tone: readonly number[]; opacity: number; clip?: string }) {
  const k = peaks.length;
  const w = k > 0 ? W / k - 0.2 : 0;
  const bars = [];
  for (let i = 0; i < k; i++) {
    const h = Math.max(1, (peaks[i] || 0) * 108);
    bars.push(<rect key={i} x={(i / k) * W} y={(112 - h) / 2} width={w} height={h} fill={heatColor(tone[i] ?? 0)} />);
  }
  return (
    <g opacity={opacity} clipPath={clip ? `url(#${clip})` : undefined}>
      {bars}
    </g>
  );
});

interface HitMarkProps {
  index: number;
  x: number;
  stem: number;
  tilt: number;
  pinned: boolean;
  onDown: (index: number, e: ReactMouseEvent) => void;
  onClick: (index: number, e: ReactMouseEvent) => void;
  onEnter: (index: number) => void;
  onLeave: (index: number) => void;
}

/** Stem and head of a hit; the hovered look is drawn over it by the overlay. */
function HitShape({ x, stem, tilt, hovered, pinned }: { x: number; stem: number; tilt: number; hovered: boolean; pinned: boolean }) {
  const colour = heatColor(tilt);
  return (
    <>
      <line x1={x} x2={x} y1={112} y2={112 - stem} stroke={colour} strokeWidth={hovered ? 2.5 : 1.4} />
      <circle cx={x} cy={112 - stem} r={hovered ? 4 : 2.6} fill={colour} stroke={pinned ? TEXT : undefined} strokeWidth={pinned ? 1.2 : undefined} />
    </>
  );
}

const HitMark = memo(function HitMark({ index, x, stem, tilt, pinned, onDown, onClick, onEnter, onLeave }: HitMarkProps) {
  return (
    <g
      className="cursor-ns-resize"
      data-hit={index}
      onMouseDown={(e) => onDown(index, e)}
      onClick={(e) => onClick(index, e)}
      onMouseEnter={() => onEnter(index)}
      onMouseLeave={() => onLeave(index)}
    >
      <rect x={x - 5} y={0} width={10} height={110} fill="none" pointerEvents="all" />
      <HitShape x={x} stem={stem} tilt={tilt} hovered={false} pinned={pinned} />
    </g>
  );
});

function TransientsViewDrawing(props: TransientsViewProps) {
  const { analysis, progress, hover, overrides, startPos } = props;
  const latest = useLatest(props);
  const beginDrag = useWindowDrag();
  const swallowClick = useRef(false);
  const clipId = useId().replace(/:/g, '');
  const { duration, onsets, peaksHi, tone } = analysis;

  const { steps, gridDiv, gridPhase, stepSec } = analysis;
  const { keys, order } = useHitLayout(onsets);
  const lines = useMemo(
    () => gridLinesInView({ steps, gridDiv, gridPhase, stepSec, duration }, W, (t) => timeToX(t, duration)),
    [steps, gridDiv, gridPhase, stepSec, duration],
  );
  const linesRef = useLatest(lines);

  const onDown = useCallback((index: number, e: ReactMouseEvent) => {
    e.preventDefault();
    const hit = latest.current.analysis.onsets[index];
    if (!hit) return;
    const startY = e.screenY;
    const v0 = hit.velocity;
    let changed = false;
    let at = index;
    beginDrag((ev) => {
      const v = dragVelocity(v0, startY, ev.screenY, changed);
      if (v === null) return;
      changed = true;
      swallowClick.current = true;
      // The same hit on every move, wherever the edits have put it in the list.
      const now = latest.current;
      at = indexOfSameHit(now.analysis.onsets, hit, at);
      if (at >= 0) now.onVelocity(at, v);
    });
  }, [beginDrag, latest]);

  const onHitClick = useCallback((index: number, e: ReactMouseEvent) => {
    e.stopPropagation();
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    latest.current.onCycle(index);
  }, [latest]);

  const onEnter = useCallback((index: number) => {
    const hit = latest.current.analysis.onsets[index];
    if (hit) latest.current.setHover(hit);
  }, [latest]);
  const onLeave = useCallback(() => latest.current.setHover(null), [latest]);

  const onSvgClick = (e: ReactMouseEvent<SVGSVGElement>) => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    const p = viewPointOf(e.currentTarget, e.clientX, e.clientY, W, H);
    if (!p) return;
    props.onSetStart(startFromClick(p.x, linesRef.current, duration));
  };

  const dimX = dimFromX(progress, peaksHi.length);
  const hoverIndex = hover ? onsets.indexOf(hover) : -1;
  const hovered = hoverIndex >= 0 ? onsets[hoverIndex] : null;
  const sx = timeToX(startPos, duration);
  const px = progress !== null && Number.isFinite(progress) ? progress * W : null;

  // Grid and overview sit in a drawing of their own under the hits, so an
  // edit of one hit does not repaint the 720 overview bars; the hits sit in
  // tiles over the drawing that takes clicks on empty space; the hovered hit,
  // the markers and the label sit in one over them all, so a hover or a
  // playing audition does not repaint the hits.
  const marks = useElementList([order, onsets, keys, duration, overrides, onDown, onHitClick, onEnter, onLeave], (cached) =>
    order.map((i) => {
      const hit = onsets[i];
      const x = timeToX(hit.time, duration);
      const stem = stemLength(hit.velocity);
      const pinned = overrides[i] !== undefined;
      return cached(keys[i], [i, x, stem, hit.tilt, pinned, onDown, onHitClick, onEnter, onLeave], () => (
        <HitMark
          key={keys[i]}
          index={i}
          x={x}
          stem={stem}
          tilt={hit.tilt}
          pinned={pinned}
          onDown={onDown}
          onClick={onHitClick}
          onEnter={onEnter}
          onLeave={onLeave}
        />
      ));
    }),
  );

  return (
    <div
      className="select-none"
      style={{ position: 'relative', height: H }}
      title="click empty space to set where the audition starts · double-click to reset to the top"
      onMouseDownCapture={() => {
        swallowClick.current = false;
      }}
      onDoubleClick={() => props.onSetStart(0)}
      data-editor="transients"
    >
      <svg
        viewBox={`0 0 ${W} ${H}`}
        preserveAspectRatio="none"
        width="100%"
        height={H}
        style={PASSIVE_LAYER_STYLE}
        aria-hidden="true"
      >
        {dimX !== null && (
          <defs>
            <clipPath id={`${clipId}-played`}>
              <rect x={0} y={0} width={dimX} height={H} />
            </clipPath>
            <clipPath id={`${clipId}-ahead`}>
              <rect x={dimX} y={0} width={Math.max(0, W - dimX)} height={H} />
            </clipPath>
          </defs>
        )}
        <GridLayer lines={lines} />
        <OverviewLayer peaks={peaksHi} tone={tone} opacity={0.8} clip={dimX !== null ? `${clipId}-played` : undefined} />
        {dimX !== null && <OverviewLayer peaks={peaksHi} tone={tone} opacity={0.32} clip={`${clipId}-ahead`} />}
      </svg>
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={LAYER_STYLE} onClick={onSvgClick} />
      <HitTiles items={marks} w={W} h={H} />
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={PASSIVE_LAYER_STYLE} aria-hidden="true" pointerEvents="none">
        {hovered && <HitShape x={timeToX(hovered.time, duration)} stem={stemLength(hovered.velocity)} tilt={hovered.tilt} hovered pinned={overrides[hoverIndex] !== undefined} />}
        {startPos > 0 && (
          <g data-role="start-marker">
            <line x1={sx} x2={sx} y1={0} y2={H} stroke={ACCENT} strokeWidth={1.4} strokeDasharray="4 3" opacity={0.9} />
            <polygon points={`${sx},0 ${sx + 7},0 ${sx},6`} fill={ACCENT} />
          </g>
        )}
        {px !== null && <line x1={px} x2={px} y1={0} y2={H} stroke={TEXT} strokeWidth={1} opacity={0.8} data-role="progress" />}
        {hover && (
          <text x={Math.min(550, timeToX(hover.time, duration) + 6)} y={12} fontSize={9} fontFamily="'DM Mono', ui-monospace, monospace" fill={TEXT} data-role="hover-label">
            {transientsHoverLabel(hover, hoverIndex >= 0 && overrides[hoverIndex] !== undefined)}
          </text>
        )}
      </svg>
    </div>
  );
}

/** Re-renders only when what it draws changes, not on every workbench render. */
export const TransientsView = memo(TransientsViewDrawing, sameProps<TransientsViewProps>('onCycle', 'onVelocity', 'setHover'));
