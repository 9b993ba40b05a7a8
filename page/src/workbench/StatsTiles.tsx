// The six figures of the shown groove.
import { memo } from 'react';
import type { StatTile } from './workbenchTables';

function sameTiles(a: { tiles: StatTile[] }, b: { tiles: StatTile[] }): boolean {
  return a.tiles.length === b.tiles.length && a.tiles.every((t, i) => t.k === b.tiles[i].k && t.v === b.tiles[i].v && t.c === b.tiles[i].c);
}

/** An edit that leaves the figures as they were does not redraw them. */
export const StatsTiles = memo(function StatsTiles({ tiles }: { tiles: StatTile[] }) {
  return (
    <div className="grid grid-cols-3 gap-2 md:grid-cols-6" data-stats="">
      {tiles.map((t) => (
        <div key={t.k} className="rounded-sharp border border-hair bg-panel px-3 py-2" data-tile={t.k}>
          <div className="font-mono text-[9px] uppercase tracking-[0.16em] text-faint">{t.k}</div>
          <div className="font-display text-lg leading-tight" style={{ color: t.c }}>
            {t.v}
          </div>
        </div>
      ))}
    </div>
  );
}, sameTiles);
