// Pointer plumbing shared by the editors: view-box coordinates of a pointer
// and drags whose move and release listeners live on the window from
// mouse-down to release, so a drag keeps going outside the drawing.

export interface ViewPoint {
  x: number;
  y: number;
}

/** The pointer's position in view-box units, or null while the element has no size. */
export function viewPointOf(el: Element, clientX: number, clientY: number, viewW: number, viewH: number): ViewPoint | null {
  const r = el.getBoundingClientRect();
  if (!(r.width > 0) || !(r.height > 0)) return null;
  return { x: ((clientX - r.left) / r.width) * viewW, y: ((clientY - r.top) / r.height) * viewH };
}

/**
 * Attaches window listeners for one drag. Returns a function that detaches
 * them early (a component that unmounts mid-drag calls it).
 */
export function startWindowDrag(onMove: (e: MouseEvent) => void, onEnd?: (e: MouseEvent) => void): () => void {
  let live = true;
  const stop = () => {
    if (!live) return;
    live = false;
    window.removeEventListener('mousemove', onMove);
    window.removeEventListener('mouseup', up);
  };
  const up = (e: MouseEvent) => {
    stop();
    onEnd?.(e);
  };
  window.addEventListener('mousemove', onMove);
  window.addEventListener('mouseup', up);
  return stop;
}

/**
 * Style of every editor drawing: its own paint and compositing layer, so a
 * change inside one drawing (a drag, a hover) neither repaints the others nor
 * makes the browser re-sort the whole page into layers.
 */
export const DRAWING_STYLE = { contain: 'strict', willChange: 'transform' } as const;

/** A drawing stacked over the others in an editor's box; it takes pointer events. */
export const LAYER_STYLE = { ...DRAWING_STYLE, position: 'absolute', inset: 0 } as const;

/** A stacked drawing that takes no pointer events (backdrops, hover overlays). */
export const PASSIVE_LAYER_STYLE = { ...LAYER_STYLE, pointerEvents: 'none' } as const;
