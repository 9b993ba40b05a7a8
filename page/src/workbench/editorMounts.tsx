// Where the timeline and lane editors sit in the workbench. Each mount gets
// exactly what its editor is given; the editors live in their own folder.
import type { DrumMap, GrooveAnalysis, Hit, Voice } from '../../engine';
import type { TrimSelection } from './trim';
import { useHover } from './hoverStore';
import { useMemo } from 'react';
import { GrooveDnaView, MidiOutEditor, PocketView, TransientsView, TrimEditor, VelocityView, grooveDnaSlots } from '../editors';

export interface TrimMountProps {
  raw: AudioBuffer;
  bpm: number;
  sel: TrimSelection;
  setSel: (next: TrimSelection | ((current: TrimSelection) => TrimSelection)) => void;
  onApply: () => void;
  onClose: () => void;
}

export interface TransientsMountProps {
  analysis: GrooveAnalysis;
  progress: number | null;
  /** Index of a hit in analysis. */
  onCycle: (index: number) => void;
  onVelocity: (index: number, velocity: number) => void;
  overrides: Record<number, Voice>;
  startPos: number;
  onSetStart: (seconds: number) => void;
}

export interface MidiOutMountProps {
  analysis: GrooveAnalysis;
  map: DrumMap;
  onMove: (hit: Hit, timeSec: number, band?: Voice) => void;
  onRemove: (hit: Hit) => void;
  onRemoveVoices: (hit: Hit, voices: Voice[]) => void;
  onAdd: (timeSec: number, band: Voice) => void;
}

export interface PocketMountProps {
  analysis: GrooveAnalysis;
  onNudge: (index: number, ms: number) => void;
}

export interface VelocityMountProps {
  analysis: GrooveAnalysis;
}

export interface GrooveDnaMountProps {
  /** The analysis before muting: a muted step keeps its hits here. */
  edited: GrooveAnalysis;
  perBar: number;
  gridDiv: number;
  muted: Record<number, true>;
  onToggle: (step: number) => void;
}

export function TrimMount(props: TrimMountProps) {
  return <TrimEditor {...props} />;
}

export function TransientsMount(props: TransientsMountProps) {
  const [hover, setHover] = useHover();
  return <TransientsView {...props} hover={hover} setHover={setHover} />;
}

export function MidiOutMount(props: MidiOutMountProps) {
  return <MidiOutEditor {...props} />;
}

export function PocketMount(props: PocketMountProps) {
  const [hover, setHover] = useHover();
  return <PocketView {...props} hover={hover} setHover={setHover} />;
}

export function VelocityMount(props: VelocityMountProps) {
  const [hover, setHover] = useHover();
  return <VelocityView {...props} hover={hover} setHover={setHover} />;
}

export function GrooveDnaMount({ edited, perBar, gridDiv, muted, onToggle }: GrooveDnaMountProps) {
  const dna = useMemo(() => grooveDnaSlots(edited, perBar), [edited, perBar]);
  return dna ? <GrooveDnaView dna={dna} perBar={perBar} gridDiv={gridDiv} muted={muted} onToggle={onToggle} /> : null;
}
