// Which MIDI note each voice becomes for each supported drum sampler. The
// first row is the default; the order is the export menu's order.
import type { Voice } from './types';

export interface DrumMap {
  /** Key of the row: the stored export choice. */
  id: string;
  /** The row's text in the map menu. */
  label: string;
  /** MIDI note written for each voice. */
  notes: Readonly<Record<Voice, number>>;
  /** Lane captions of the MIDI Out editor. */
  laneNames: Readonly<Record<Voice, string>>;
  /** One line of help: the menu tooltip and the start of the MIDI Out hint. */
  hint: string;
}

const DRUM_LANES = { low: 'KICK', mid: 'SNARE', high: 'HAT' } as const;

function row(
  id: string,
  label: string,
  low: number,
  mid: number,
  high: number,
  laneNames: Record<Voice, string>,
  hint: string,
): DrumMap {
  return Object.freeze({
    id,
    label,
    notes: Object.freeze({ low, mid, high }),
    laneNames: Object.freeze({ ...laneNames }),
    hint,
  });
}

export const DRUM_MAPS: readonly DrumMap[] = Object.freeze([
  row('gm', 'General MIDI', 36, 38, 42, DRUM_LANES,
    'GM channel 10 · kick 36 / snare 38 / closed hat 42 · unquantized'),
  row('toontrack', 'Superior / EZdrummer (Toontrack)', 36, 38, 42, DRUM_LANES,
    'channel 10 · Toontrack map (GM-compatible core) · kick 36 / snare center 38 / closed hat tip 42'),
  row('bfd', 'BFD 3', 24, 26, 30, DRUM_LANES,
    'channel 10 · BFD3 keymap · kick hit 24 / snare hit 26 / hat closed tip 30 (not GM!)'),
  row('kvz', 'Dravoni KVZ5', 36, 38, 42, DRUM_LANES,
    'channel 10 · KVZ5 default map (GM-aligned core) · kick 36 / snare 38 / closed hat 42'),
  row('ad2', 'Addictive Drums 2 (XLN)', 36, 38, 49, DRUM_LANES,
    "channel 10 · AD2 keymap · kick 36 / snare open hit 38 / closed hat tip 49 (42 would be AD2's sidestick)"),
  row('grooveagent', 'Groove Agent (Cubase)', 36, 38, 42, DRUM_LANES,
    'channel 10 · Groove Agent SE/5 acoustic kits (GM-aligned pads) · kick C1 36 / snare D1 38 / closed hat F#1 42'),
  row('template', 'Groove template (single note)', 37, 37, 37, { low: 'STICK', mid: 'STICK', high: 'STICK' },
    'channel 10 · all hits on side stick 37 · pure timing+velocity template'),
  row('agr', 'Ableton groove file (.agr)', 36, 36, 36, { low: 'GROOVE', mid: 'GROOVE', high: 'GROOVE' },
    ".agr for Live's Groove Pool · timing + velocity, unquantized · drop it on any clip"),
]);

/** The row with this id, or undefined when there is none. */
export function findDrumMap(id: string): DrumMap | undefined {
  return DRUM_MAPS.find((map) => map.id === id);
}
