// MIDI Out: a piano roll of the export, one lane per note of the drum map and
// one note per voice of each hit. Notes are selected by click, shift/meta
// click or lasso, moved by drag, deleted with Delete/Backspace, removed or
// added by double-click.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { DrumMap, GrooveAnalysis, Hit, Voice } from '../../engine';
import { heatColor } from '../ui/colors';
import { useElementCache, useHitLayout, useLatest, useWindowDrag } from './hooks';
import { LAYER_STYLE, viewPointOf } from './pointer';
import { HitTiles } from './tiles';
import {
  LASSO_START,
  MIDI_VIEW_H as H,
  MIDI_VIEW_W as W,
  MOVE_START_X,
  MOVE_START_Y,
  deleteCalls,
  effectiveSelection,
  isTextTarget,
  laneAtY,
  laneHeight,
  laneTop,
  lassoKeys,
  midiBeatLines,
  midiLanes,
  midiNoteSet,
  moveCalls,
  movingHits,
  normRect,
  noteWidth,
  pressSelection,
  timeOfX,
  timeWindow,
  type MidiNoteSet,
  type Rect,
} from './midiOut';

export interface MidiOutEditorProps {
  analysis: GrooveAnalysis;
  map: Pick<DrumMap, 'notes' | 'laneNames'>;
  onMove: (hit: Hit, time: number, band?: Voice) => void;
  onRemove: (hit: Hit) => void;
  onRemoveVoices: (hit: Hit, voices: Voice[]) => void;
  onAdd: (time: number, band: Voice) => void;
}

const MONO = "'DM Mono', ui-monospace, monospace";
const EMPTY: ReadonlySet<string> = new Set();

/** Positions of the notes, hit by hit in the given order of hits; a hit's notes stay together. */
function notesInDrawingOrder(notes: readonly { hitIndex: number }[], hitOrder: readonly number[]): number[] {
  const first = new Array<number>(hitOrder.length + 1).fill(-1);
  const count = new Array<number>(hitOrder.length).fill(0);
  notes.forEach((n, i) => {
    if (first[n.hitIndex] < 0) first[n.hitIndex] = i;
    count[n.hitIndex] += 1;
  });
  const out: number[] = [];
  for (const h of hitOrder) for (let k = 0; k < count[h]; k++) out.push(first[h] + k);
  return out;
}

/** A press on the roll keeps focus where it was; leave a text field so Delete reaches the roll. */
function leaveTextField() {
  const el = document.activeElement;
  if (el instanceof HTMLElement && isTextTarget(el)) el.blur();
}

interface NoteBoxProps {
  index: number;
  x: number;
  y: number;
  w: number;
  h: number;
  tilt: number;
  q: number;
  selected: boolean;
  added: boolean;
  onDown: (index: number, e: ReactMouseEvent) => void;
  onDouble: (index: number, e: ReactMouseEvent) => void;
}

const NoteBox = memo(function NoteBox({ index, x, y, w, h, tilt, q, selected, added, onDown, onDouble }: NoteBoxProps) {
  // Fill and stroke opacity rather than group opacity: hundreds of notes each in a group of their own would slow every frame.
  const alpha = selected ? 1 : 0.35 + (0.65 * q) / 127;
  return (
    <rect
      x={x}
      y={y}
      width={w}
      height={Math.max(0, h)}
      rx={1}
      fill={heatColor(tilt)}
      fillOpacity={alpha}
      strokeOpacity={alpha}
      stroke={selected ? 'var(--c-text)' : added ? 'var(--c-faint)' : undefined}
      strokeWidth={selected ? 1.6 : added ? 0.8 : undefined}
      strokeDasharray={!selected && added ? '2 1.5' : undefined}
      className="cursor-move"
      data-note={index}
      onMouseDown={(e) => onDown(index, e)}
      onDoubleClick={(e) => onDouble(index, e)}
    >
      <title>{`${added ? 'added · ' : ''}vel ${q} · click selects · delete key removes`}</title>
    </rect>
  );
});

const Backdrop = memo(function Backdrop({ labels, beats }: { labels: string[]; beats: { x: number; bar: boolean }[] }) {
  const n = labels.length;
  return (
    <g pointerEvents="none">
      {labels.map((label, i) => (
        <g key={i}>
          <line x1={0} x2={W} y1={laneTop(i + 1, n)} y2={laneTop(i + 1, n)} stroke="var(--c-hair)" strokeWidth={0.5} />
          <text x={3} y={laneTop(i, n) + 10} fontSize={8} fontFamily={MONO} fill="var(--c-faint)">
            {label}
          </text>
        </g>
      ))}
      {beats.map((b, i) => (
        <line key={i} x1={b.x} x2={b.x} y1={5} y2={79} strokeWidth={0.6} stroke={b.bar ? 'rgb(var(--c-gold) / .3)' : 'var(--c-hair)'} />
      ))}
    </g>
  );
});

function MidiOutEditorDrawing(props: MidiOutEditorProps) {
  const { analysis, map } = props;
  const lanes = useMemo(() => midiLanes(map), [map]);
  const single = lanes.length === 1;
  // The window and the beat lines keep their identity while only hits change, so the backdrop is not redrawn on every edit.
  const { m: winStart, g: winSpan } = timeWindow(analysis);
  const win = useMemo(() => ({ m: winStart, g: winSpan }), [winStart, winSpan]);
  // Notes of untouched hits keep their objects from the last render.
  const noteSetRef = useRef<MidiNoteSet | null>(null);
  const notes = useMemo(() => (noteSetRef.current = midiNoteSet(analysis, lanes, win, noteSetRef.current)).notes, [analysis, lanes, win]);
  const { order: hitOrder } = useHitLayout(analysis.onsets);
  const noteOrder = useMemo(() => notesInDrawingOrder(notes, hitOrder), [notes, hitOrder]);
  const [selection, setSelection] = useState<ReadonlySet<string>>(EMPTY);
  const [lasso, setLasso] = useState<Rect | null>(null);
  const effective = useMemo(() => effectiveSelection(selection, notes), [selection, notes]);
  const { steps, gridDiv, gridPhase, stepSec } = analysis;
  const beats = useMemo(() => midiBeatLines({ steps, gridDiv, gridPhase, stepSec }, win), [steps, gridDiv, gridPhase, stepSec, win]);
  const labels = useMemo(() => lanes.map((l) => l.label), [lanes]);

  const latest = useLatest({ props, lanes, win, notes, effective, single });
  const rollRef = useRef<HTMLDivElement>(null);
  const beginDrag = useWindowDrag();
  const cached = useElementCache();

  const onNoteDown = useCallback((index: number, e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    leaveTextField();
    const { props: p, lanes: ls, win: w, notes: ns, effective: eff } = latest.current;
    const svg = (e.currentTarget as SVGElement).ownerSVGElement;
    const note = ns[index];
    if (!svg || !note) return;
    const p0 = viewPointOf(svg, e.clientX, e.clientY, W, H);
    if (!p0) return;
    const next = pressSelection(eff, note.key, e.shiftKey || e.metaKey);
    setSelection(next);
    if (!next.has(note.key)) return;
    const moving = movingHits(p.analysis, ns, next, ls);
    const startLane = note.lane;
    let started = false;
    beginDrag((ev) => {
      const pt = viewPointOf(svg, ev.clientX, ev.clientY, W, H);
      if (!pt) return;
      if (!started && Math.abs(pt.x - p0.x) < MOVE_START_X && Math.abs(pt.y - p0.y) < MOVE_START_Y) return;
      started = true;
      const dl = ls.length === 1 ? 0 : laneAtY(pt.y, ls.length) - startLane;
      const { onMove } = latest.current.props;
      for (const c of moveCalls(moving, pt.x - p0.x, dl, w, ls)) {
        if (c.band) onMove(c.hit, c.time, c.band);
        else onMove(c.hit, c.time);
      }
    });
  }, [beginDrag, latest]);

  const onNoteDouble = useCallback((index: number, e: ReactMouseEvent) => {
    e.stopPropagation();
    const { props: p, notes: ns, single: one } = latest.current;
    const note = ns[index];
    const hit = note && p.analysis.onsets[note.hitIndex];
    if (!hit) return;
    if (one || note.voice === 'all') p.onRemove(hit);
    else p.onRemoveVoices(hit, [note.voice]);
    setSelection((prev) => {
      if (!prev.has(note.key)) return prev;
      const out = new Set(prev);
      out.delete(note.key);
      return out;
    });
  }, [latest]);

  const onSvgDown = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const svg = e.currentTarget;
    const p0 = viewPointOf(svg, e.clientX, e.clientY, W, H);
    if (!p0) return;
    e.preventDefault();
    leaveTextField();
    const additive = e.shiftKey || e.metaKey;
    const base = additive ? effective : EMPTY;
    const ns = notes;
    let started = false;
    beginDrag(
      (ev) => {
        const p = viewPointOf(svg, ev.clientX, ev.clientY, W, H);
        if (!p) return;
        if (!started && Math.abs(p.x - p0.x) < LASSO_START && Math.abs(p.y - p0.y) < LASSO_START) return;
        started = true;
        const r = normRect(p0.x, p0.y, p.x, p.y);
        setLasso(r);
        setSelection(new Set([...base, ...lassoKeys(ns, r, lanes.length)]));
      },
      () => {
        setLasso(null);
        if (!started && !additive) setSelection(EMPTY);
      },
    );
  };

  const onSvgDouble = (e: ReactMouseEvent<HTMLDivElement>) => {
    const p = viewPointOf(e.currentTarget, e.clientX, e.clientY, W, H);
    if (!p) return;
    const band: Voice = single ? 'mid' : (lanes[laneAtY(p.y, lanes.length)].key as Voice);
    props.onAdd(timeOfX(p.x, win), band);
  };

  // The key listener exists only while something is selected.
  const hasSelection = effective.size > 0;
  useEffect(() => {
    if (!hasSelection) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Delete' && e.key !== 'Backspace') return;
      if (isTextTarget(e.target)) return;
      // While another tab hides the roll, its invisible selection is left alone.
      if (!rollRef.current || rollRef.current.getClientRects().length === 0) return;
      const { props: p, notes: ns, effective: eff, single: one } = latest.current;
      if (eff.size === 0) return;
      e.preventDefault();
      for (const c of deleteCalls(p.analysis, ns, eff, one)) {
        if (c.voices === null) p.onRemove(c.hit);
        else p.onRemoveVoices(c.hit, c.voices);
      }
      setSelection(EMPTY);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [hasSelection, latest]);

  const h = laneHeight(lanes.length);
  const w = noteWidth(analysis.stepSec, win);
  const noteEls = noteOrder.map((i) => {
    const n = notes[i];
    const hit = analysis.onsets[n.hitIndex];
    // Hits without a source index share the key "s-1"; their position keeps them apart.
    const key = n.key.startsWith('s-1:') ? `${n.key}@${i}` : n.key;
    const y = 7 + n.lane * h;
    const selected = effective.has(n.key);
    return cached(key, [i, n.x, y, w, h, hit.tilt, n.q, selected, n.added, onNoteDown, onNoteDouble], () => (
      <NoteBox
        key={key}
        index={i}
        x={n.x}
        y={y}
        w={w}
        h={h - 4}
        tilt={hit.tilt}
        q={n.q}
        selected={selected}
        added={n.added}
        onDown={onNoteDown}
        onDouble={onNoteDouble}
      />
    ));
  });
  // Lanes and beat lines under the notes, the notes in tiles, the lasso over
  // them all: a drag repaints only the tiles whose notes change.
  return (
    <div
      ref={rollRef}
      className="select-none"
      style={{ position: 'relative', height: H }}
      onMouseDown={onSvgDown}
      onDoubleClick={onSvgDouble}
      data-editor="midi-out"
    >
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={LAYER_STYLE}>
        <Backdrop labels={labels} beats={beats} />
      </svg>
      <HitTiles items={noteEls} w={W} h={H} />
      <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" width="100%" height={H} style={LAYER_STYLE} pointerEvents="none">
        {lasso && (
          <rect
            x={lasso.x0}
            y={lasso.y0}
            width={lasso.x1 - lasso.x0}
            height={lasso.y1 - lasso.y0}
            fill="rgb(var(--c-gold) / .12)"
            stroke="rgb(var(--c-gold) / .6)"
            strokeWidth={0.8}
            strokeDasharray="3 2"
            data-role="lasso"
          />
        )}
      </svg>
    </div>
  );
}

/** Re-renders when its analysis, map or callbacks change, not on every workbench render. */
export const MidiOutEditor = memo(MidiOutEditorDrawing);
