import { starterMenuLabel, type StarterLoop } from './starters';

export interface StarterMenuProps {
  starters: readonly StarterLoop[];
  onChoose: (starter: StarterLoop) => void;
}

const PLACEHOLDER = '';

/** "Try": the starter loops; the first, disabled entry is always the one shown. */
export function StarterMenu({ starters, onChoose }: StarterMenuProps) {
  return (
    <label className="flex items-center gap-2 font-mono text-[10px] uppercase tracking-wider text-muted">
      Try
      <select
        value={PLACEHOLDER}
        title="starter loops — real Ostwen grooves the extractor converts perfectly"
        aria-label="Try a starter loop"
        className="max-w-[11rem] rounded-sharp border border-hair bg-panel2 px-1.5 py-1 font-mono text-[10px] normal-case text-text"
        onChange={(e) => {
          const index = Number(e.target.value);
          const starter = starters[index];
          if (starter) onChoose(starter);
        }}
      >
        <option value={PLACEHOLDER} disabled>
          starter loops…
        </option>
        {starters.map((s, i) => (
          <option key={`${i}:${s.name}`} value={String(i)}>
            {starterMenuLabel(s)}
          </option>
        ))}
      </select>
    </label>
  );
}
