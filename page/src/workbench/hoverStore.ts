// The hit under the pointer, shared by the Transients, Pocket and Velocity
// views. Kept outside the workbench's state, so a hover redraws those three
// views and not the whole workbench.
import { useSyncExternalStore } from 'react';
import type { Hit } from '../../engine';

export interface HoverStore {
  get: () => Hit | null;
  set: (hit: Hit | null) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createHoverStore(): HoverStore {
  let hovered: Hit | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => hovered,
    set: (hit) => {
      if (Object.is(hit, hovered)) return;
      hovered = hit;
      for (const l of [...listeners]) l();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The hovered hit, re-rendering the caller when it changes. */
export function useHovered(store: HoverStore): Hit | null {
  return useSyncExternalStore(store.subscribe, store.get);
}
