// Long lists of elements (hits, notes, columns) drawn as a stack of small drawings. The browser
// repaints a whole drawing when one of its elements changes, so a drag that
// changes one hit repaints one tile of hits instead of all of them, and React
// skips every tile whose elements are the same as last time.
import { memo, type ReactElement } from 'react';

/** Elements per tile: small enough to repaint quickly, few enough tiles to stack cheaply. */
export const TILE_SIZE = 48;

const TILE_STYLE = { position: 'absolute', inset: 0, contain: 'strict', pointerEvents: 'none' } as const;

interface TileProps {
  items: readonly ReactElement[];
  w: number;
  h: number;
}

const sameItems = (a: TileProps, b: TileProps) =>
  a.w === b.w && a.h === b.h && a.items.length === b.items.length && a.items.every((el, i) => el === b.items[i]);

// The tile itself takes no pointer events, so the tiles and the drawing
// under them stay reachable between hits; its elements take them as usual.
const Tile = memo(function Tile({ items, w, h }: TileProps) {
  return (
    <svg viewBox={`0 0 ${w} ${h}`} preserveAspectRatio="none" width="100%" height={h} style={TILE_STYLE}>
      <g pointerEvents="visiblePainted">{items}</g>
    </svg>
  );
}, sameItems);

/** The elements, in order, over tiles of TILE_SIZE; each tile fills the parent like the drawing it belongs to. */
export function HitTiles({ items, w, h }: { items: readonly ReactElement[]; w: number; h: number }) {
  const tiles: ReactElement[] = [];
  for (let at = 0, k = 0; at < items.length; at += TILE_SIZE, k++) tiles.push(<Tile key={k} items={items.slice(at, at + TILE_SIZE)} w={w} h={h} />);
  return <>{tiles}</>;
}
