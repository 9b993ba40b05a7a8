// Small React helpers shared by the editors.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { startWindowDrag } from './pointer';

/** A ref that always holds the latest value, so stable handlers can read fresh props. */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}

/** Starts window-level drags and detaches a running one when the component goes. */
export function useWindowDrag() {
  const stopRef = useRef<(() => void) | null>(null);
  useEffect(() => () => stopRef.current?.(), []);
  return useCallback((onMove: (e: MouseEvent) => void, onEnd?: (e: MouseEvent) => void) => {
    stopRef.current?.();
    stopRef.current = startWindowDrag(onMove, (e) => {
      stopRef.current = null;
      onEnd?.(e);
    });
  }, []);
}

/**
 * Props equality for memo() that skips the named callbacks: the editors call
 * callbacks through useLatest at event time, and these ones only act on the
 * data props that are still compared, so a workbench render that changes
 * nothing else need not re-render the drawing.
 */
export function sameProps<P extends object>(...ignored: (keyof P)[]) {
  return (prev: P, next: P): boolean => {
    for (const k of Object.keys(next) as (keyof P)[]) {
      if (ignored.includes(k)) continue;
      if (!Object.is(prev[k], next[k])) return false;
    }
    return Object.keys(prev).length === Object.keys(next).length;
  };
}
