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
