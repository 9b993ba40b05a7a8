// The kit menu, the random kit and the A/B switch.
import { CUSTOM_KIT, KIT_PACKS } from './kits';
import type { KitState } from './useKits';

const BUTTON = 'rounded-sharp border border-hair bg-panel2 px-2 py-1 text-xs text-text hover:border-gold';

export function KitControls({ kits }: { kits: KitState }) {
  return (
    <>
      <select
        value={kits.kitId}
        title="drum kit used for MIDI audition — all sampled from Ostwen packs"
        aria-label="audition kit"
        onChange={(e) => {
          const id = e.currentTarget.value;
          kits.selectKit(id);
          if (id === CUSTOM_KIT) void kits.fetchOneShotCatalog();
        }}
        className="rounded-sharp border border-hair bg-panel2 px-2 py-1 text-xs text-text"
      >
        {KIT_PACKS.map((p) => (
          <option key={p.slug} value={p.slug}>
            {p.label}
          </option>
        ))}
        <option value={CUSTOM_KIT}>Custom MIDI Kit…</option>
      </select>
      <button type="button" className={BUTTON} title="random kit from the full Ostwen one-shot catalog" onClick={() => void kits.randomizeKit()}>
        🎲
      </button>
      <button type="button" className={BUTTON} title="A/B — hop back to the previous kit" onClick={kits.abKit}>
        A/B
      </button>
    </>
  );
}
