// The audition tempo: drag the label, type a BPM, step with the arrows, or
// follow the host. Pitch is kept; exports are not affected.
import { useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { dragBpm, followsHost, hostAuditionBpm, parseTempoDraft, roundTenth, sanitizeTempoDraft, stepBpm } from './tempo';

export interface TempoControlProps {
  auditionBpm: number | null;
  setAuditionBpm: (bpm: number | null) => void;
  sourceBpm: number;
  /** The host's tempo, 0 when none is reported (the standalone never reports one). */
  hostBpm: number;
}

const TOOLTIP =
  'audition tempo — type a BPM, use the arrows, or drag the label; double-click label = native. Pitch is preserved; exports are unaffected.';

export function TempoControl({ auditionBpm, setAuditionBpm, sourceBpm, hostBpm }: TempoControlProps) {
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  const [hover, setHover] = useState(false);
  const [focused, setFocused] = useState(false);
  const current = auditionBpm ?? sourceBpm;
  const setDraft = (d: string | null) => {
    draftRef.current = d;
    setDraftState(d);
  };

  const step = (direction: 1 | -1, shift: boolean) => {
    setDraft(null);
    setAuditionBpm(stepBpm(current, direction, shift, sourceBpm));
  };

  const onLabelDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const x0 = e.clientX;
    const base = current;
    const move = (ev: globalThis.MouseEvent) => setAuditionBpm(dragBpm(base, ev.clientX - x0, sourceBpm));
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const commit = () => {
    const d = draftRef.current;
    setDraft(null);
    setFocused(false);
    if (d === null) return;
    const bpm = parseTempoDraft(d, sourceBpm);
    if (bpm !== null) setAuditionBpm(bpm);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.currentTarget.blur();
    } else if (e.key === 'Escape') {
      setDraft(null);
      e.currentTarget.blur();
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      step(e.key === 'ArrowUp' ? 1 : -1, e.shiftKey);
    }
  };

  const showArrows = hover || focused;
  const hostTempo = hostAuditionBpm(hostBpm);
  return (
    <div
      title={TOOLTIP}
      data-tempo
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      className={
        'flex items-center gap-1 rounded-sharp border px-2 py-1 ' +
        (auditionBpm !== null ? 'border-gold bg-goldsoft' : 'border-hair bg-panel2')
      }
    >
      <span
        onMouseDown={onLabelDown}
        onDoubleClick={() => {
          setDraft(null);
          setAuditionBpm(null);
        }}
        className="cursor-ew-resize select-none text-[10px] font-bold uppercase tracking-wider text-gold"
      >
        Tempo
      </span>
      <input
        type="text"
        inputMode="decimal"
        aria-label="audition tempo in BPM"
        value={draft ?? String(roundTenth(current))}
        onFocus={(e) => {
          setFocused(true);
          setDraft(e.currentTarget.value);
          e.currentTarget.select();
        }}
        onChange={(e) => setDraft(sanitizeTempoDraft(e.currentTarget.value))}
        onBlur={commit}
        onKeyDown={onKeyDown}
        className="w-14 rounded-sharp border border-hair bg-bg px-1 py-0.5 text-right font-mono text-xs text-text outline-none focus:border-gold"
      />
      <span className={'flex flex-col leading-none ' + (showArrows ? '' : 'invisible')}>
        {([
          [1, '▲', '+1 BPM (shift: +5)'],
          [-1, '▼', '−1 BPM (shift: −5)'],
        ] as const).map(([dir, glyph, tip]) => (
          <button
            key={glyph}
            type="button"
            tabIndex={-1}
            title={tip}
            onMouseDown={(e) => e.preventDefault()}
            onClick={(e) => step(dir, e.shiftKey)}
            className="px-0.5 text-[8px] text-muted hover:text-gold"
          >
            {glyph}
          </button>
        ))}
      </span>
      {hostBpm > 0 && (
        <button
          type="button"
          title={`sync the audition to the host transport (${hostTempo} BPM)`}
          onClick={() => {
            setDraft(null);
            setAuditionBpm(hostTempo);
          }}
          className={
            'rounded-sharp border px-1.5 py-0.5 text-[10px] font-semibold uppercase ' +
            (followsHost(auditionBpm, hostBpm) ? 'border-gold bg-gold text-onaccent' : 'border-hair text-muted hover:text-text')
          }
        >
          Host
        </button>
      )}
    </div>
  );
}
