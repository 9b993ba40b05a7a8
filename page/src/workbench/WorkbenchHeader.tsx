// The workbench's header: what is loaded, its tempo, playback and trim, and
// the controls that sit beside them.
import { memo, useState, type ReactNode } from 'react';
import { round } from '../../engine';
import type { PlayMode } from '../audition/auditionPlayer';
import { PLAY_LABELS, PlayButton } from '../audition/PlayButton';
import { SOURCE_BPM_MAX, SOURCE_BPM_MIN } from './editState';
import { parseSourceTempo, sourceBadge, sourceTempoLabel } from './workbenchTables';

export const SOURCE_TEMPO_TOOLTIP =
  "the loop's own tempo — sets the analysis grid and the exported MIDI's tempo. Fix it here if detection missed. (Audition speed is the TEMPO control.)";
export const TRIM_TOOLTIP = 'trim the source audio by hand — drag the handles or snap to a bar count';

/**
 * The Source tempo field. While it has focus it shows what is typed; a
 * tempo in 40..220 applies at once, an empty field or 0 clears the tempo,
 * and anything else is kept as text only and dropped when the field is left.
 */
function SourceTempoField({ sourceBpm, onTempo }: { sourceBpm: number; onTempo: (bpm: number | null) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="number"
      min={SOURCE_BPM_MIN}
      max={SOURCE_BPM_MAX}
      step={1}
      aria-label="Source tempo in BPM"
      title={SOURCE_TEMPO_TOOLTIP}
      value={draft ?? String(round(sourceBpm))}
      onChange={(ev) => {
        const text = ev.currentTarget.value;
        setDraft(text);
        const t = parseSourceTempo(text);
        if (t.kind === 'none') onTempo(null);
        else if (t.kind === 'bpm') onTempo(t.bpm);
      }}
      onBlur={() => setDraft(null)}
      className="w-14 rounded-sharp border border-hair bg-panel2 px-1 py-0.5 font-mono text-[11px] text-text"
    />
  );
}

export interface WorkbenchHeaderProps {
  loadedName: string | null;
  sourceBpm: number;
  bpmEstimated: boolean;
  onTempo: (bpm: number | null) => void;
  hasBuffer: boolean;
  /** The audition mode playing, or null. */
  playMode: PlayMode | null;
  onPlay: (mode: PlayMode) => void;
  trimOpen: boolean;
  onTrim: () => void;
  /** Audition group, mixer, Detect controls and the DropZone, in that order. */
  children?: ReactNode;
}

const button = 'rounded-sharp border px-3 py-1.5 font-mono text-[11px] tracking-wider disabled:opacity-40';

export function WorkbenchHeader({ children, ...rest }: WorkbenchHeaderProps) {
  return (
    <header className="flex flex-wrap items-center gap-x-4 gap-y-3 rounded-sharp border border-hair bg-panel px-4 py-3" data-workbench-header="">
      <HeaderMain {...rest} />
      {children}
    </header>
  );
}

/** Name, tempo, play and trim: an edit of the groove leaves them as they are, so they skip its renders. */
const HeaderMain = memo(function HeaderMain(p: Omit<WorkbenchHeaderProps, 'children'>) {
  return (
    <>
      <span className="rounded-sharp bg-goldsoft px-2 py-1 font-mono text-[10px] uppercase tracking-[0.16em] text-gold" data-source-badge="">
        {sourceBadge(p.loadedName)}
      </span>
      <div className="min-w-[300px] flex-1">
        <div className="flex items-baseline gap-3">
          <span className="font-display text-xl uppercase text-gold">Kestrin</span>
          <span className="truncate text-[12px] font-bold">steal the feel of any beat</span>
        </div>
        <div className="truncate font-mono text-[12px] uppercase tracking-wider text-muted" data-loaded-name="">
          {p.loadedName ?? '—'}
        </div>
        <div className="mt-1 flex items-center gap-2 font-mono text-[10px] uppercase tracking-[0.14em] text-faint">
          <span>Source</span>
          <SourceTempoField sourceBpm={p.sourceBpm} onTempo={p.onTempo} />
          <span className="whitespace-nowrap" data-tempo-label="">{sourceTempoLabel(p.bpmEstimated, p.loadedName !== null)}</span>
        </div>
      </div>
      <PlayButton mode="loop" label={PLAY_LABELS.loop} playMode={p.playMode} disabled={!p.hasBuffer} onPlay={p.onPlay} />
      {p.hasBuffer ? (
        <button
          type="button"
          title={TRIM_TOOLTIP}
          aria-pressed={p.trimOpen}
          onClick={p.onTrim}
          className={`${button} ${p.trimOpen ? 'border-gold bg-goldsoft text-gold' : 'border-hair text-text'}`}
        >
          ✂ Trim
        </button>
      ) : null}
    </>
  );
});
