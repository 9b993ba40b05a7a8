// The hit under the pointer, shared by the Transients, Pocket and Velocity
// views. Its state lives in a provider of its own, so a hover redraws those
// three views and not the whole workbench; updates batch as any state does.
import { createContext, useContext, useState, type ReactNode } from 'react';
import type { Hit } from '../../engine';

type SetHover = (hit: Hit | null) => void;

const HoveredHit = createContext<Hit | null>(null);
const noHover: SetHover = () => {};
const SetHoveredHit = createContext<SetHover>(noHover);

export function HoverProvider({ children }: { children: ReactNode }) {
  const [hovered, setHovered] = useState<Hit | null>(null);
  return (
    <SetHoveredHit.Provider value={setHovered as SetHover}>
      <HoveredHit.Provider value={hovered}>{children}</HoveredHit.Provider>
    </SetHoveredHit.Provider>
  );
}

/** The hovered hit and its setter, for a view that shows and sets it. */
export function useHover(): [Hit | null, SetHover] {
  return [useContext(HoveredHit), useContext(SetHoveredHit)];
}
