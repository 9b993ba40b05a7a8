// Velocity: one bar per hit, as high as its velocity. Shows and shares the hover only.
import { memo, useCallback } from 'react';
import type { GrooveAnalysis, Hit } from '../../engine';
import { heatColor } from '../ui/colors';
import { DRAWING_STYLE, PASSIVE_LAYER_STYLE } from './pointer';
import { HitTiles } from './tiles';
import { sameProps, useElementList, useHitLayout, useLatest } from './hooks';
import { VELOCITY_BASE_Y, VELOCITY_GUIDES, VELOCITY_VIEW_H as H, VELOCITY_VIEW_W as W, velocityBarX, velocityY } from './velocity';

export interface VelocityViewProps {
  analysis: GrooveAnalysis;
  hover: Hit | null;
  setHover: (hit: Hit | null) => void;
}

interface BarProps {
  index: number;
  x: number;
  velocity: number;
  onEnter: (index: number) => void;
  onLeave: (index: number) => void;
}

function barAttrs(x: number, velocity: number) {
  const top = velocityY(velocity);
  return { x: x - 1.5, y: top, width: 3, height: Math.max(0, VELOCITY_BASE_Y - top), rx: 1, fill: heatColor(1 - velocity / 127) };
}

const Bar = memo(function Bar({ index, x, velocity, onEnter, onLeave }: BarProps) {
  return <rect {...barAttrs(x, velocity)} fillOpacity={0.8} data-hit={index} onMouseEnter={() => onEnter(index)} onMouseLeave={() => onLeave(index)} />;
});


function VelocityViewDrawing(props: VelocityViewProps) {
  const { analysis, hover } = props;
  const latest = useLatest(props);
  const { keys, order } = useHitLayout(analysis.onsets);
  const onEnter = useCallback((index: number) => {
    const hit = latest.current.analysis.onsets[index];
    if (hit) latest.current.setHover(hit);
  }, [latest]);
  const onLeave = useCallback(() => latest.current.setHover(null), [latest]);
  const hovered = hover && analysis.onsets.includes(hover) ? hover : null;
  const { onsets, duration } = analysis;
  const bars = useElementList([order, onsets, keys, duration, onEnter, onLeave], (cached) =>
    order.map((i) => {
      const hit = onsets[i];
      const x = velocityBarX(hit.time, duration);
      return cached(keys[i], [i, x, hit.velocity, onEnter, onLeave], () => (
        <Bar key={keys[i]} index={i} x={x} velocity={hit.velocity} onEnter={onEnter} onLeave={onLeave} />
      ));
    }),
  );
  // The bars sit in tiles over the guides; the hovered bar is drawn again,
  // opaque, in a drawing over them, so a hover does not repaint them.
  return (
    <div className="select-none" style={{ position: 'relative', height: H }} data-editor="velocity">
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={DRAWING_STYLE} className="block">
        {VELOCITY_GUIDES.map((v) => (
          <line key={v} x1={0} x2={W} y1={velocityY(v)} y2={velocityY(v)} stroke="var(--c-hair)" strokeWidth={0.5} />
        ))}
      </svg>
      <HitTiles items={bars} w={W} h={H} />
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={PASSIVE_LAYER_STYLE} aria-hidden="true" pointerEvents="none">
        {hovered && <rect {...barAttrs(velocityBarX(hovered.time, analysis.duration), hovered.velocity)} fillOpacity={1} />}
      </svg>
    </div>
  );
}

/** Re-renders only when what it draws changes, not on every workbench render. */
export const VelocityView = memo(VelocityViewDrawing, sameProps<VelocityViewProps>('setHover'));
