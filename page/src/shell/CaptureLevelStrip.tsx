import { levelStripLayout, STRIP_HEIGHT, STRIP_WIDTH } from './levelStrip';

// Fixed colours: the strip looks the same in every theme.
export function CaptureLevelStrip({ peaks }: { peaks: readonly number[] }) {
  const { bars, dotX } = levelStripLayout(peaks);
  return (
    <div className="w-full basis-full rounded-sharp border border-[#ef44444d] bg-bg/60" data-testid="capture-level-strip">
      <svg className="block h-9 w-full" viewBox={`0 0 ${STRIP_WIDTH} ${STRIP_HEIGHT}`} preserveAspectRatio="none" aria-hidden="true">
        <line x1={0} x2={STRIP_WIDTH} y1={18} y2={18} stroke="rgba(237, 230, 218, 0.08)" strokeWidth={1} />
        {bars.map((b, i) => (
          <rect key={i} x={b.x} y={b.y} width={b.width} height={b.height} fill={b.fill} opacity={b.opacity} />
        ))}
        <circle cx={dotX} cy={18} r={2.5} fill="#F0574A">
          <animate attributeName="opacity" values="1;0.2;1" dur="1s" repeatCount="indefinite" />
        </circle>
      </svg>
    </div>
  );
}
