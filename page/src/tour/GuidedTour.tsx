// The guided tour: a shade over the page, a spotlight on the step's target
// and a card with the step's text and controls. A click outside the card
// closes it like "Skip".
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { cardPlacement, spotlightBox, tourShadeColor, type Box } from './geometry.ts';
import type { TourStep } from './steps.ts';

export interface GuidedTourProps {
  onClose: () => void;
  steps: readonly TourStep[];
  onManual?: () => void;
}

function readShade(): string {
  if (typeof document === 'undefined' || !document.body) return tourShadeColor(null);
  return tourShadeColor(getComputedStyle(document.body).backgroundColor);
}

/** The target's rectangle on screen, followed through scrolling and resizing; null without a target. */
function useTargetBox(target: string | undefined): Box | null {
  const [box, setBox] = useState<Box | null>(null);
  useEffect(() => {
    const el = target ? document.querySelector(`[data-tour="${CSS.escape(target)}"]`) : null;
    if (!el) {
      setBox(null);
      return;
    }
    const measure = () => {
      const r = el.getBoundingClientRect();
      setBox({ top: r.top, left: r.left, width: r.width, height: r.height });
    };
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    measure();
    const frame = requestAnimationFrame(measure);
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [target]);
  return box;
}

/**
 * The window's visible area: without the scroll bars, which the web view
 * draws inside the window and which would otherwise cover the card's edge.
 */
function visibleSize() {
  const root = document.documentElement;
  return { width: root.clientWidth || window.innerWidth, height: root.clientHeight || window.innerHeight };
}

function useWindowSize() {
  const [size, setSize] = useState(visibleSize);
  useEffect(() => {
    const onResize = () =>
      setSize((cur) => {
        const next = visibleSize();
        return next.width === cur.width && next.height === cur.height ? cur : next;
      });
    window.addEventListener('resize', onResize);
    // A scroll bar that comes or goes (a loop loaded under the tour) resizes the page, not the window.
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(onResize) : null;
    observer?.observe(document.documentElement);
    return () => {
      window.removeEventListener('resize', onResize);
      observer?.disconnect();
    };
  }, []);
  return size;
}

/**
 * The element's height, taken when the browser lays the page out anyway: a
 * resize observer hears of every change after layout and before the frame is
 * painted, so the card is never painted at a stale place. Reading the height
 * in a layout effect instead would force the page's whole first layout (with
 * every font lookup) into the first render, ahead of the page's start-up.
 */
function useElementHeight(ref: RefObject<HTMLElement>, present: boolean): number {
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!present || !el) return;
    if (typeof ResizeObserver !== 'function') {
      setHeight(el.offsetHeight);
      return;
    }
    const observer = new ResizeObserver(() => {
      const h = el.offsetHeight;
      flushSync(() => setHeight(h));
    });
    observer.observe(el, { box: 'border-box' });
    return () => observer.disconnect();
  }, [ref, present]);
  return height;
}

export function GuidedTour({ onClose, steps, onManual }: GuidedTourProps) {
  const [index, setIndex] = useState(0);
  // Read once, when the first spotlight shows: reading it during the first
  // render would force the page's styles to be worked out before start-up ends.
  const shade = useRef<string | null>(null);
  const step = steps[Math.min(index, steps.length - 1)];
  const target = useTargetBox(step?.target);
  const win = useWindowSize();
  // The card's height (it changes with the step's text) keeps it inside the window.
  const cardRef = useRef<HTMLDivElement>(null);
  const cardHeight = useElementHeight(cardRef, step !== undefined);
  if (!step) return null;

  const spot = target ? spotlightBox(target) : null;
  const placement = cardPlacement(spot, win.width, win.height, cardHeight);
  const cardStyle: CSSProperties =
    placement.kind === 'centred'
      ? { width: placement.width, bottom: placement.bottom, left: '50%', transform: 'translateX(-50%)' }
      : placement.kind === 'below'
        ? { width: placement.width, left: placement.left, top: placement.top }
        : { width: placement.width, left: placement.left, bottom: placement.bottom };
  const last = index === steps.length - 1;

  return (
    <div
      className={`fixed inset-0 z-[1000] ${spot ? '' : 'bg-bg/60'}`}
      data-testid="tour-overlay"
      onClick={onClose}
    >
      {spot && (
        <div
          data-testid="tour-spotlight"
          className="pointer-events-none fixed rounded-sharp border-2 border-gold/80 transition-all duration-200"
          style={{ top: spot.top, left: spot.left, width: spot.width, height: spot.height, boxShadow: `0 0 0 9999px ${(shade.current ??= readShade())}` }}
        />
      )}
      <div
        role="dialog"
        aria-label={step.title}
        ref={cardRef}
        data-testid="tour-card"
        className="fixed rounded-sharp border border-gold/50 bg-panel p-5 shadow-2xl"
        style={cardStyle}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-2 flex items-baseline justify-between gap-3">
          <h3 className="font-display text-[14px] text-gold">{step.title}</h3>
          <span className="shrink-0 font-mono text-[9px] text-faint">
            {index + 1} / {steps.length}
          </span>
        </div>
        <p className="min-h-[4.5rem] font-body text-[14px] leading-relaxed text-text">{step.body}</p>
        <div className="mt-4 flex items-center gap-3">
          <div className="flex items-center gap-1.5">
            {steps.map((_, i) => (
              <button
                key={i}
                type="button"
                aria-label={`step ${i + 1}`}
                onClick={() => setIndex(i)}
                className={`h-1.5 w-1.5 rounded-full ${i === index ? 'bg-gold' : 'bg-hair hover:bg-muted'}`}
              />
            ))}
          </div>
          <div className="ml-auto flex items-center gap-3 font-mono text-[10px] uppercase tracking-wider">
            {onManual && (
              <button type="button" title="Open the full manual in your browser" onClick={onManual} className="normal-case text-muted hover:text-gold">
                manual ↗
              </button>
            )}
            <button type="button" onClick={onClose} className="text-muted hover:text-text">
              Skip
            </button>
            {index > 0 && (
              <button type="button" onClick={() => setIndex(index - 1)} className="text-muted hover:text-text">
                Back
              </button>
            )}
            <button
              type="button"
              onClick={() => (last ? onClose() : setIndex(index + 1))}
              className="rounded-sharp border border-gold/60 bg-gold px-3 py-1 text-onaccent hover:brightness-110"
            >
              {last ? "Let's go" : 'Next'}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
