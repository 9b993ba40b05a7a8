import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { findDrumMap } from './drumMaps';
import { asciiBytes, buildMidiFile, MAX_MIDI_TEMPO_US, varLen, type MidiAnalysis, type MidiHit } from './midi';
import type { Voice } from './types';

// The independent reader: Debian's python3-mido behind a small script.
const PYTHON = '/usr/bin/python3';
const READ_MIDI = fileURLToPath(new URL('../../tests/tools/read_midi.py', import.meta.url));
const hasMido = spawnSync(PYTHON, ['-c', 'import mido'], { stdio: 'ignore' }).status === 0;
const midoSuite = hasMido ? 'read back with mido' : 'read back with mido (SKIPPED: /usr/bin/python3 with python3-mido is missing)';

interface MidoMessage {
  tick: number;
  delta: number;
  type: string;
  channel?: number;
  note?: number;
  velocity?: number;
  tempo?: number;
  numerator?: number;
  denominator?: number;
  clocks_per_click?: number;
  notated_32nd_notes_per_beat?: number;
  name?: string;
}

interface MidoFile {
  type: number;
  ticks_per_beat: number;
  tracks: MidoMessage[][];
}

function readWithMido(bytes: Uint8Array): MidoFile {
  const run = spawnSync(PYTHON, [READ_MIDI], { input: bytes, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`mido could not read the file: ${run.stderr}`);
  return JSON.parse(run.stdout) as MidoFile;
}

/** The one track as mido sees it, after checking what every file of ours shares. */
function track(bytes: Uint8Array, bpm: number, name: string): MidoMessage[] {
  const file = readWithMido(bytes);
  expect(file.type).toBe(0);
  expect(file.ticks_per_beat).toBe(960);
  expect(file.tracks).toHaveLength(1);
  const [messages] = file.tracks;
  expect(messages.slice(0, 3)).toEqual([
    { tick: 0, delta: 0, type: 'track_name', name },
    { tick: 0, delta: 0, type: 'set_tempo', tempo: Math.min(MAX_MIDI_TEMPO_US, Math.floor(60_000_000 / bpm + 0.5)) },
    {
      tick: 0, delta: 0, type: 'time_signature',
      numerator: 4, denominator: 4, clocks_per_click: 24, notated_32nd_notes_per_beat: 8,
    },
  ]);
  expect(messages.at(-1)?.type).toBe('end_of_track');
  for (const m of messages) if (m.channel !== undefined) expect(m.channel).toBe(9); // channel 10
  return messages;
}

/** Notes as [tick, on/off, key, velocity]. */
function notes(messages: MidoMessage[]): [number, string, number, number][] {
  return messages
    .filter((m) => m.type === 'note_on' || m.type === 'note_off')
    .map((m) => [m.tick, m.type === 'note_on' ? 'on' : 'off', m.note!, m.velocity!]);
}

function endTick(messages: MidoMessage[]): number {
  return messages.at(-1)!.tick;
}

function hit(time: number, velocity: number, voices: Voice[], vels: Partial<Record<Voice, number>> = {}): MidiHit {
  return { time, velocity, band: voices[0], voices, vels };
}

function analysis(onsets: MidiHit[], extra: Partial<MidiAnalysis> = {}): MidiAnalysis {
  return { bpm: 120, duration: 4, gridPhase: 0, onsets, ...extra };
}

const gm = { map: findDrumMap('gm')!, name: 'Beat' };
const template = { map: findDrumMap('template')!, name: 'Beat' };

describe('varLen', () => {
  it.each([
    [0, [0x00]],
    [127, [0x7f]],
    [128, [0x81, 0x00]],
    [3840, [0x9e, 0x00]],
    [16383, [0xff, 0x7f]],
    [16384, [0x81, 0x80, 0x00]],
    [19200, [0x81, 0x96, 0x00]],
    [2097151, [0xff, 0xff, 0x7f]],
    [2097152, [0x81, 0x80, 0x80, 0x00]],
    [0x0fffffff, [0xff, 0xff, 0xff, 0x7f]],
    [2 ** 32, [0x90, 0x80, 0x80, 0x80, 0x00]],
  ])('%i', (n, bytes) => {
    expect(varLen(n)).toEqual(bytes);
  });

  it.each([-1, 1.5, NaN, Infinity])('refuses %d', (n) => {
    expect(() => varLen(n)).toThrow(RangeError);
  });
});

describe('asciiBytes', () => {
  it.each([
    ['Kick 1 (take_2)', [...'Kick 1 (take_2)'].map((c) => c.charCodeAt(0))],
    ['3 · 4', [0x33, 0x20, 0x37, 0x20, 0x34]], // the middle dot reads as "7"
    ['é', [0x69]], // U+00E9 keeps its low seven bits
    ['\u{1D11E}!', [0x34, 0x21]], // one byte per code point, from the high surrogate
    ['', []],
  ])('%j', (text, bytes) => {
    expect(asciiBytes(text)).toEqual(bytes);
  });
});

describe('buildMidiFile bytes', () => {
  it('writes two bars at 120 BPM with a kick and a snare byte for byte', () => {
    const bytes = buildMidiFile(analysis([hit(0, 100, ['low']), hit(0.5, 90, ['mid'])]), gm);
    // prettier-ignore
    expect([...bytes]).toEqual([
      0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xc0, // MThd, format 0, one track, 960
      0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 45, // MTrk and body length
      0x00, 0xff, 0x03, 4, 0x42, 0x65, 0x61, 0x74, // track name "Beat"
      0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, // 500000 us per quarter
      0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, // 4/4
      0x00, 0x99, 0x24, 100, // kick on, tick 0
      0x78, 0x89, 0x24, 0x00, // off, tick 120
      0x86, 0x48, 0x99, 0x26, 90, // snare on, tick 960
      0x78, 0x89, 0x26, 0x00, // off, tick 1080
      0xb3, 0x48, 0xff, 0x2f, 0x00, // end of track at 7680
    ]);
  });

  it('repeats the status byte of every event (no running status)', () => {
    const bytes = buildMidiFile(analysis([hit(0, 100, ['low', 'mid', 'high'])]), gm);
    const events = [...bytes.slice(22 + 8 + 7 + 8, -5)];
    expect(events).toEqual([0, 0x99, 36, 100, 0, 0x99, 38, 100, 0, 0x99, 42, 100, 0x78, 0x89, 36, 0, 0, 0x89, 38, 0, 0, 0x89, 42, 0]);
  });

  it('writes tick deltas of 16384 and more in three bytes', () => {
    const bytes = buildMidiFile(analysis([hit(10, 100, ['low'])], { duration: 12 }), gm);
    expect([...bytes.slice(45, 52)]).toEqual([0x81, 0x96, 0x00, 0x99, 36, 100, 0x78]);
  });

  it.each([0, -5, NaN, Infinity])('refuses a tempo of %d BPM', (bpm) => {
    expect(() => buildMidiFile(analysis([], { bpm }), gm)).toThrow(RangeError);
  });

  it.each([
    ['duration', { duration: NaN }],
    ['grid phase', { gridPhase: Infinity }],
    ['hit time', { onsets: [hit(NaN, 100, ['low'])] }],
  ])('refuses a non-finite %s', (_, extra) => {
    expect(() => buildMidiFile(analysis([], extra), gm)).toThrow(RangeError);
  });
});

// Each read-back starts a Python process; allow for a loaded machine.
describe.skipIf(!hasMido)(midoSuite, { timeout: 30_000 }, () => {
  it('reads the two-bar example back with its notes, tempo and meter', () => {
    const messages = track(buildMidiFile(analysis([hit(0, 100, ['low']), hit(0.5, 90, ['mid'])]), gm), 120, 'Beat');
    expect(notes(messages)).toEqual([
      [0, 'on', 36, 100],
      [120, 'off', 36, 0],
      [960, 'on', 38, 90],
      [1080, 'off', 38, 0],
    ]);
    expect(endTick(messages)).toBe(7680);
  });

  it.each<[string, MidiHit[], typeof gm, [number, string, number, number][]]>([
    [
      'one note for voices sharing a key, with the louder velocity',
      [hit(0, 60, ['low', 'mid'], { low: 80, mid: 110 })],
      template,
      [[0, 'on', 37, 110], [120, 'off', 37, 0]],
    ],
    [
      'the hit velocity for a voice without its own',
      [hit(0, 60, ['low', 'mid'], { low: 50 })],
      template,
      [[0, 'on', 37, 60], [120, 'off', 37, 0]],
    ],
    [
      'two keys of one hit, low first, each followed by its own note-off',
      [hit(0.25, 70, ['low', 'high'], { low: 100, high: 40 })],
      gm,
      [[480, 'on', 36, 100], [480, 'on', 42, 40], [600, 'off', 36, 0], [600, 'off', 42, 0]],
    ],
    [
      'overlapping notes of one key unmerged',
      [hit(0, 100, ['mid']), hit(0.03125, 90, ['mid'])],
      gm,
      [[0, 'on', 38, 100], [60, 'on', 38, 90], [120, 'off', 38, 0], [180, 'off', 38, 0]],
    ],
    [
      'the band when a hit has no voice list',
      [{ time: 0, velocity: 77, band: 'high' }],
      gm,
      [[0, 'on', 42, 77], [120, 'off', 42, 0]],
    ],
    [
      'no note for an empty voice list or a voice the map lacks',
      [hit(0, 77, []), hit(0.5, 77, ['ride' as Voice])],
      gm,
      [],
    ],
    [
      'out-of-range velocities pulled into 1..127',
      [hit(0, 300, ['low']), hit(0.5, 0, ['mid'])],
      gm,
      [[0, 'on', 36, 127], [120, 'off', 36, 0], [960, 'on', 38, 1], [1080, 'off', 38, 0]],
    ],
  ])('writes %s', (_, onsets, options, expected) => {
    const messages = track(buildMidiFile(analysis(onsets), options), 120, 'Beat');
    expect(notes(messages)).toEqual(expected);
    expect(endTick(messages)).toBe(7680);
  });

  it.each([
    ['a hit before the grid on tick 0', { gridPhase: 0.01 }, 0, [[0, 'on'], [120, 'off']], 3840],
    ['a hit late in the loop with its note-off cut at the end', {}, 1.99, [[3821, 'on'], [3840, 'off']], 3840],
    ['a hit on the end tick: on, then off, on that tick', {}, 2, [[3840, 'on'], [3840, 'off']], 3840],
    ['a hit after the end: its clamped note-off first', {}, 2.5, [[3840, 'off'], [4800, 'on']], 4800],
  ])('puts %s', (_, extra, time, expected, end) => {
    const messages = track(buildMidiFile(analysis([hit(time, 100, ['low'])], { duration: 2, ...extra }), gm), 120, 'Beat');
    expect(notes(messages).map(([tick, kind]) => [tick, kind])).toEqual(expected);
    expect(endTick(messages)).toBe(end);
  });

  it.each([
    [0, 3840],
    [1.5, 3840],
    [2, 3840],
    [2.001, 7680],
    [4.1, 11520],
  ])('ends an empty groove of %d s at tick %i, a whole bar', (duration, end) => {
    const messages = track(buildMidiFile(analysis([], { duration }), gm), 120, 'Beat');
    expect(messages).toHaveLength(4);
    expect(endTick(messages)).toBe(end);
  });

  it('cuts the track name to 60 code units and writes the middle dot as 7', () => {
    const name = 'DAW capture 3 · auto-loop 4 bars · with a name longer than sixty characters';
    const messages = track(buildMidiFile(analysis([]), { map: gm.map, name }), 120, name.slice(0, 60).replace(/·/g, '7'));
    expect(messages[0].name).toHaveLength(60);
  });

  it.each([
    [120, 500000],
    [93.7, 640342],
    [174, 344828],
    [3.58, 16759777],
  ])('declares %d BPM as %i microseconds per quarter', (bpm, tempo) => {
    const messages = track(buildMidiFile(analysis([], { bpm, duration: 1 }), gm), bpm, 'Beat');
    expect(messages[1].tempo).toBe(tempo);
  });

  it.each([3.57, 1, 0.01])('writes %d BPM as the slowest declarable tempo, notes still on their beats', (bpm) => {
    const beat = 60 / bpm;
    const bytes = buildMidiFile(analysis([hit(beat / 2, 100, ['low'])], { bpm, duration: 4 * beat }), gm);
    const messages = track(bytes, bpm, 'Beat');
    expect(messages[1].tempo).toBe(0xffffff);
    expect(notes(messages)).toEqual([[480, 'on', 36, 100], [600, 'off', 36, 0]]);
    expect(endTick(messages)).toBe(3840);
  });

  it('writes every map the menu offers as a valid file with its own notes', () => {
    for (const id of ['gm', 'toontrack', 'bfd', 'kvz', 'ad2', 'grooveagent', 'template', 'agr']) {
      const map = findDrumMap(id)!;
      const groove = analysis([hit(0, 100, ['low']), hit(0.5, 90, ['mid']), hit(0.75, 80, ['high'])]);
      const on = notes(track(buildMidiFile(groove, { map, name: id }), 120, id)).filter(([, kind]) => kind === 'on');
      expect(on.map(([, , key]) => key)).toEqual([map.notes.low, map.notes.mid, map.notes.high]);
    }
  });
});
