// Where the timeline and lane editors sit in the workbench. Each mount gets
// exactly what its editor is given; the editors live in their own folder.
import type { DrumMap, GrooveAnalysis, Hit, Voice } from '../../engine';
import type { TrimSelection } from './trim';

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
  hover: Hit | null;
  setHover: (hit: Hit | null) => void;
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
  hover: Hit | null;
  setHover: (hit: Hit | null) => void;
  onNudge: (index: number, ms: number) => void;
}

export interface VelocityMountProps {
  analysis: GrooveAnalysis;
  hover: Hit | null;
  setHover: (hit: Hit | null) => void;
}

export interface GrooveDnaMountProps {
  /** The analysis before muting: a muted step keeps its hits here. */
  edited: GrooveAnalysis;
  perBar: number;
  gridDiv: number;
  muted: Record<number, true>;
  onToggle: (step: number) => void;
}

function Pending({ what }: { what: string }) {
  return <div className="py-6 text-center font-mono text-[10px] uppercase tracking-widest text-faint">{what}</div>;
}

export function TrimMount(_props: TrimMountProps) {
  return <Pending what="trim" />;
}

export function TransientsMount(_props: TransientsMountProps) {
  return <Pending what="transients" />;
}

export function MidiOutMount(_props: MidiOutMountProps) {
  return <Pending what="midi out" />;
}

export function PocketMount(_props: PocketMountProps) {
  return <Pending what="pocket" />;
}

export function VelocityMount(_props: VelocityMountProps) {
  return <Pending what="velocity" />;
}

export function GrooveDnaMount(_props: GrooveDnaMountProps) {
  return <Pending what="groove dna" />;
}
