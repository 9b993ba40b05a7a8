// The six figures of the shown groove.
import type { StatTile } from './workbenchTables';

export function StatsTiles({ tiles }: { tiles: StatTile[] }) {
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
}
