// Groove template writer: a Live 11 ".agr" document carrying only the timing
// and velocity of the hits, one note per hit on one fixed key. The layout is
// a fixed template; only the name, the clip length and the notes vary.
import { round } from './round';
import type { GrooveAnalysis, Hit } from './types';

/** The parts of a hit the writer reads; a full Hit fits. */
export type AgrHit = Pick<Hit, 'time' | 'velocity'>;

/** The parts of an analysis the writer reads; a full GrooveAnalysis fits. */
export type AgrAnalysis = Pick<GrooveAnalysis, 'bpm' | 'gridPhase' | 'gridDiv' | 'steps'> & {
  onsets: readonly AgrHit[];
};

const GROOVE_NAME_UNITS = 64;

/** Escapes &, <, > and the double quote; the apostrophe stays (all attributes use double quotes). */
export function escapeXml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/**
 * The shortest decimal text that reads back as the same double: 16, 0.5,
 * 1.2345, 5e-7. JavaScript's own number-to-text conversion is exactly that.
 */
export function formatAgrNumber(value: number): string {
  return String(value);
}

// Characters XML 1.0 forbids anywhere, even escaped: C0 controls other than
// tab, line feed and carriage return, and U+FFFE/U+FFFF. A file name may carry
// them; left in, the document would not parse.
const XML_ILLEGAL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

type Node =
  | { tag: string; attrs?: [string, string][]; children: Node[] }
  | { tag: string; attrs?: [string, string][]; raw: string };

/** An empty element X with Value="v". */
function val(tag: string, value: string | number): Node {
  return { tag, attrs: [['Value', typeof value === 'number' ? formatAgrNumber(value) : value]], children: [] };
}

function el(tag: string, children: Node[], attrs?: [string, string][]): Node {
  return { tag, attrs, children };
}

function openTag(node: Node): string {
  const attrs = (node.attrs ?? []).map(([k, v]) => ` ${k}="${v}"`).join('');
  return `<${node.tag}${attrs}`;
}

function write(node: Node, depth: number, out: string[]): void {
  const indent = '\t'.repeat(depth);
  if ('raw' in node) {
    out.push(`${indent}${openTag(node)}>`, node.raw, `${indent}</${node.tag}>`);
  } else if (node.children.length === 0) {
    out.push(`${indent}${openTag(node)} />`);
  } else {
    out.push(`${indent}${openTag(node)}>`);
    for (const child of node.children) write(child, depth + 1, out);
    out.push(`${indent}</${node.tag}>`);
  }
}

/**
 * The groove template document for the analysis, named after `name` (the
 * caller passes the loop's display name, or "Groove"). A tempo or grid
 * division that is not a finite number above 0, or a non-finite grid phase,
 * step count or hit time, throws RangeError: the document would carry NaN.
 */
export function buildAgrXml(analysis: AgrAnalysis, name: string): string {
  const { bpm, gridPhase, gridDiv, steps, onsets } = analysis;
  if (!Number.isFinite(bpm) || bpm <= 0) throw new RangeError(`buildAgrXml: tempo must be above 0 BPM, got ${bpm}`);
  if (!Number.isFinite(gridDiv) || gridDiv <= 0) throw new RangeError(`buildAgrXml: bad grid division ${gridDiv}`);
  if (!Number.isFinite(steps)) throw new RangeError(`buildAgrXml: bad step count ${steps}`);
  if (!Number.isFinite(gridPhase)) throw new RangeError(`buildAgrXml: bad grid phase ${gridPhase}`);
  for (const hit of onsets) {
    if (!Number.isFinite(hit.time)) throw new RangeError(`buildAgrXml: bad hit time ${hit.time}`);
  }
  const grooveName = escapeXml(`${name} Groove`.slice(0, GROOVE_NAME_UNITS).replace(XML_ILLEGAL, ''));
  const length = Math.max(4, round((steps / gridDiv) * 4) / 4);

  const notes = onsets.map((hit, i) => {
    const time = Math.max(0, ((hit.time - gridPhase) * bpm) / 60);
    return (
      `<MidiNoteEvent Time="${formatAgrNumber(time)}" Duration="0.0625" Velocity="${formatAgrNumber(hit.velocity)}"` +
      ` VelocityDeviation="0" OffVelocity="64" Probability="1" IsEnabled="true" NoteId="${i + 1}" />`
    );
  });
  // The note line keeps Live's own quirk: nine tabs before the first note, ten before the rest.
  const noteLine = '\t'.repeat(9) + notes.join('\n' + '\t'.repeat(10));

  const midiClip = el(
    'MidiClip',
    [
      val('LomId', 0),
      val('LomIdView', 0),
      val('CurrentStart', 0),
      val('CurrentEnd', length),
      el('Loop', [
        val('LoopStart', 0),
        val('LoopEnd', length),
        val('StartRelative', 0),
        val('LoopOn', 'true'),
        val('OutMarker', length),
        val('HiddenLoopStart', 0),
        val('HiddenLoopEnd', length),
      ]),
      val('Name', grooveName),
      val('Annotation', ''),
      val('Color', 11),
      val('LaunchMode', 0),
      val('LaunchQuantisation', 0),
      el('TimeSignature', [
        el('TimeSignatures', [
          el('RemoteableTimeSignature', [val('Numerator', 4), val('Denominator', 4), val('Time', 0)], [['Id', '0']]),
        ]),
      ]),
      el('Envelopes', [el('Envelopes', [])]),
      el('ScrollerTimePreserver', [val('LeftTime', 0), val('RightTime', 0)]),
      el('TimeSelection', [val('AnchorTime', 0), val('OtherTime', 0)]),
      val('Legato', 'false'),
      val('Ram', 'false'),
      el('GrooveSettings', [val('GrooveId', -1)]),
      val('Disabled', 'false'),
      val('VelocityAmount', 0),
      el('FollowAction', [
        val('FollowTime', 4),
        val('IsLinked', 'true'),
        val('LoopIterations', 1),
        val('FollowActionA', 4),
        val('FollowActionB', 0),
        val('FollowChanceA', 100),
        val('FollowChanceB', 0),
        val('JumpIndexA', 0),
        val('JumpIndexB', 0),
        val('FollowActionEnabled', 'false'),
      ]),
      el('Grid', [
        val('FixedNumerator', 1),
        val('FixedDenominator', 16),
        val('GridIntervalPixel', 20),
        val('Ntoles', 2),
        val('SnapToGrid', 'true'),
        val('Fixed', 'true'),
      ]),
      val('FreezeStart', 0),
      val('FreezeEnd', 0),
      val('IsWarped', 'true'),
      val('TakeId', -1),
      el('Notes', [
        el('KeyTracks', [
          el('KeyTrack', [{ tag: 'Notes', raw: noteLine }, val('MidiKey', 36)], [['Id', '2']]),
        ]),
        el('PerNoteEventStore', [el('EventLists', [])]),
        el('NoteIdGenerator', [val('NextId', onsets.length + 1)]),
      ]),
      val('BankSelectCoarse', -1),
      val('BankSelectFine', -1),
      val('ProgramChange', -1),
      val('NoteEditorFoldInZoom', -1),
      val('NoteEditorFoldInScroll', -1),
      val('NoteEditorFoldOutZoom', 599),
      val('NoteEditorFoldOutScroll', 0),
      val('NoteEditorFoldScaleZoom', -1),
      val('NoteEditorFoldScaleScroll', -1),
      el('ScaleInformation', [val('RootNote', 0), val('Name', 'Major')]),
      val('IsInKey', 'false'),
      val('NoteSpellingPreference', 0),
      val('PreferFlatRootNote', 'false'),
      el('ExpressionGrid', [
        val('FixedNumerator', 1),
        val('FixedDenominator', 16),
        val('GridIntervalPixel', 20),
        val('Ntoles', 2),
        val('SnapToGrid', 'false'),
        val('Fixed', 'false'),
      ]),
    ],
    [['Id', '0'], ['Time', '0']],
  );

  const root = el(
    'Ableton',
    [
      el('Groove', [
        val('LomId', 0),
        val('Name', grooveName),
        el('Clip', [el('Value', [midiClip])]),
        val('Grid', 3),
        val('QuantizationAmount', 0),
        val('TimingAmount', 100),
        val('RandomAmount', 0),
        val('VelocityAmount', 0),
        val('Annotation', ''),
        val('Selection', 'true'),
        el('SourceContext', []),
      ]),
    ],
    [
      ['MajorVersion', '5'],
      ['MinorVersion', '11.0_432'],
      ['SchemaChangeCount', '2'],
      ['Creator', 'Ableton Live 11.0b20'],
      ['Revision', '0b8a4e4c57d92beb7d950cd94e03f4c4f284ad10'],
    ],
  );

  const out = ["<?xml version='1.0' encoding='UTF-8'?>"];
  write(root, 0, out);
  return out.join('\n') + '\n';
}
