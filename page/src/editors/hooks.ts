// Small React helpers shared by the editors.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, type ReactElement } from 'react';
import type { Hit } from '../../engine';
import { drawingOrder, sameHitIds } from './hitOrder';
import { hitRenderKeys } from './midiOut';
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

/** A handler whose identity never changes and that calls the latest `fn`, so memoized children it is given skip renders. */
export function useStableHandler<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useLatest(fn);
  return useCallback((...args: A) => ref.current(...args), [ref]);
}

interface CachedElement {
  deps: readonly unknown[];
  el: ReactElement;
}

function sameDeps(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

export type ElementCache = (key: string, deps: readonly unknown[], make: () => ReactElement) => ReactElement;

/** A lookup that hands back the element kept in `prev` under `key` when its inputs are the same, and records what it hands out in `next`. */
function cacheOver(prev: Map<string, CachedElement>, next: Map<string, CachedElement>): ElementCache {
  return (key, deps, make) => {
    const old = prev.get(key);
    if (old && sameDeps(old.deps, deps)) {
      next.set(key, old);
      return old.el;
    }
    const el = make();
    next.set(key, { deps, el });
    return el;
  };
}

/**
 * Elements of a long list kept from render to render by key: an item whose
 * inputs are the same as last time gets its old element back, so React skips
 * it without building or comparing props. Making an element is pure, so an
 * element kept from a render React threw away is still right.
 */
export function useElementCache(): ElementCache {
  const ref = useRef(new Map<string, CachedElement>());
  const prev = ref.current;
  const next = new Map<string, CachedElement>();
  ref.current = next;
  return cacheOver(prev, next);
}

/**
 * A long list built only when `deps` change, its elements kept by key as with
 * useElementCache: a render for something else (a hover) neither walks the
 * list nor hands React new elements.
 */
export function useElementList(deps: readonly unknown[], build: (cached: ElementCache) => ReactElement[]): ReactElement[] {
  const ref = useRef(new Map<string, CachedElement>());
  return useMemo(() => {
    const next = new Map<string, CachedElement>();
    const list = build(cacheOver(ref.current, next));
    ref.current = next;
    return list;
  }, deps);
}

export interface HitLayout {
  /** React keys of the hits, position by position. */
  keys: string[];
  /** Positions of the hits in the order they are drawn. */
  order: number[];
}

/**
 * Render keys and drawing order of a list of hits, kept (the same object)
 * while every position still holds the same hit: a drag that changes times,
 * deviations or velocities does not rebuild them on every move.
 */
export function useHitLayout(hits: readonly Pick<Hit, 'addedId' | 'srcIdx'>[]): HitLayout {
  const ref = useRef<{ hits: readonly Pick<Hit, 'addedId' | 'srcIdx'>[]; layout: HitLayout } | null>(null);
  return useMemo(() => {
    const prev = ref.current;
    const layout = prev && sameHitIds(prev.hits, hits) ? prev.layout : { keys: hitRenderKeys(hits), order: drawingOrder(hits) };
    ref.current = { hits, layout };
    return layout;
  }, [hits]);
}
