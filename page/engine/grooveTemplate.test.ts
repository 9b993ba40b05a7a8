import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildAgrXml, escapeXml, formatAgrNumber, type AgrAnalysis, type AgrHit } from './grooveTemplate';

const XMLLINT = '/usr/bin/xmllint';
const hasXmllint = spawnSync(XMLLINT, ['--version'], { stdio: 'ignore' }).status === 0;
const xmllintSuite = hasXmllint ? 'checked by xmllint' : 'checked by xmllint (SKIPPED: xmllint from libxml2-utils is missing)';

const scratch = mkdtempSync(join(tmpdir(), 'agr-test-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

/** Runs xmllint on the document; with an XPath expression, returns what it prints. */
function xmllint(doc: string, xpath?: string): string {
  const file = join(scratch, 'groove.agr');
  writeFileSync(file, doc, 'utf8');
  const args = xpath === undefined ? ['--noout', file] : ['--xpath', xpath, file];
  const run = spawnSync(XMLLINT, args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`xmllint refused the document: ${run.stderr}`);
  return run.stdout.replace(/\n$/, ''); // newer xmllint ends --xpath output with a line feed
}

function groove(onsets: AgrHit[], extra: Partial<AgrAnalysis> = {}): AgrAnalysis {
  return { bpm: 120, gridPhase: 0, gridDiv: 4, steps: 16, onsets, ...extra };
}

const at = (time: number, velocity = 100): AgrHit => ({ time, velocity });

/** The Value of every empty element with this tag, in document order. */
function values(doc: string, tag: string): string[] {
  return [...doc.matchAll(new RegExp(`<${tag} Value="([^"]*)" />`, 'g'))].map((m) => m[1]);
}

function noteAttrs(doc: string, attr: string): string[] {
  return [...doc.matchAll(new RegExp(`<MidiNoteEvent [^>]*\\b${attr}="([^"]*)"`, 'g'))].map((m) => m[1]);
}

describe('escapeXml', () => {
  it.each([
    [`Kick & "Snare" <1>`, 'Kick &amp; &quot;Snare&quot; &lt;1&gt;'],
    ["Tom's loop", "Tom's loop"],
    ['&lt;', '&amp;lt;'], // ampersands first, so entities are not doubled up wrongly
    ['plain', 'plain'],
  ])('%j', (text, escaped) => {
    expect(escapeXml(text)).toBe(escaped);
  });
});

describe('formatAgrNumber', () => {
  it.each([
    [0, '0'],
    [16, '16'],
    [-1, '-1'],
    [0.5, '0.5'],
    [1.2345, '1.2345'],
    [1 / 3, '0.3333333333333333'],
    [0.000001, '0.000001'],
    [5e-7, '5e-7'],
  ])('%d as %s', (value, text) => {
    expect(formatAgrNumber(value)).toBe(text);
    expect(Number(text)).toBe(value);
  });
});

describe('buildAgrXml', () => {
  it('matches a hand-checked document byte for byte', () => {
    const expected = readFileSync(new URL('./fixtures/three-hits.agr', import.meta.url), 'utf8');
    const doc = buildAgrXml(groove([at(0.005, 127), at(0.135, 64), at(0.51, 100)], { gridPhase: 0.01 }), 'Kick & "Snare" <1>');
    expect(doc).toBe(expected);
  });

  it.each([
    ['Groove', 'Groove Groove'],
    ['a'.repeat(60), 'a'.repeat(60) + ' Gro'],
    ['&'.repeat(2) + 'b'.repeat(58), '&amp;&amp;' + 'b'.repeat(58) + ' Gro'],
    ['x'.repeat(70), 'x'.repeat(64)],
    ["DAW capture 3 · auto-loop 4 bars", 'DAW capture 3 · auto-loop 4 bars Groove'],
    ['bell\u0007 tab\tend', 'bell tab\tend Groove'], // a control character XML cannot carry is dropped
  ])('names %j as %j in the groove and the clip', (name, written) => {
    expect(values(buildAgrXml(groove([]), name), 'Name')).toEqual([written, written, 'Major']);
  });

  it.each([
    [16, 4, '4'],
    [32, 4, '8'],
    [12, 3, '4'],
    [32, 8, '4'],
    [96, 8, '12'],
    [0, 4, '4'],
  ])('gives %i steps at %i a step per beat a length of %s beats', (steps, gridDiv, length) => {
    const doc = buildAgrXml(groove([], { steps, gridDiv }), 'Groove');
    for (const tag of ['CurrentEnd', 'LoopEnd', 'OutMarker', 'HiddenLoopEnd']) expect(values(doc, tag)).toEqual([length]);
  });

  it('times hits in beats from grid line 0, earlier hits at 0', () => {
    const doc = buildAgrXml(groove([at(0.51), at(0.005), at(0.26), at(0.0100001)], { gridPhase: 0.01 }), 'Groove');
    expect(noteAttrs(doc, 'Time')).toEqual(['1', '0', '0.5', String(((0.0100001 - 0.01) * 120) / 60)]);
  });

  it('keeps the hits in list order with their velocities and counts NoteId from 1', () => {
    const doc = buildAgrXml(groove([at(1, 40), at(0.5, 127), at(0.25, 1)]), 'Groove');
    expect(noteAttrs(doc, 'Velocity')).toEqual(['40', '127', '1']);
    expect(noteAttrs(doc, 'NoteId')).toEqual(['1', '2', '3']);
    expect(values(doc, 'NextId')).toEqual(['4']);
    // One note per hit, layered or not: the writer reads nothing but time and velocity.
    expect(noteAttrs(doc, 'Duration')).toEqual(['0.0625', '0.0625', '0.0625']);
  });

  it('indents the first note by nine tabs and every further note by ten', () => {
    const doc = buildAgrXml(groove([at(0), at(0.5)]), 'Groove');
    const lines = doc.split('\n');
    const first = lines.findIndex((l) => l.includes('<MidiNoteEvent'));
    expect(lines[first - 1]).toBe('\t'.repeat(8) + '<Notes>');
    expect(lines[first]).toMatch(/^\t{9}<MidiNoteEvent Time="0" /);
    expect(lines[first + 1]).toMatch(/^\t{10}<MidiNoteEvent Time="1" /);
    expect(lines[first + 2]).toBe('\t'.repeat(8) + '</Notes>');
  });

  it('writes a groove without hits with a line of nine tabs and NextId 1', () => {
    const doc = buildAgrXml(groove([]), 'Groove');
    expect(doc).toContain('\t'.repeat(8) + '<Notes>\n' + '\t'.repeat(9) + '\n' + '\t'.repeat(8) + '</Notes>\n');
    expect(values(doc, 'NextId')).toEqual(['1']);
  });

  it('does not depend on tempo or grid division beyond the note times and length', () => {
    const a = buildAgrXml(groove([at(0.5)], { bpm: 120, gridDiv: 4, steps: 16 }), 'G');
    const b = buildAgrXml(groove([at(1)], { bpm: 60, gridDiv: 2, steps: 8 }), 'G');
    expect(a).toBe(b);
    expect(values(a, 'Grid')).toEqual(['3']);
    expect(values(a, 'MidiKey')).toEqual(['36']);
    expect(values(a, 'TimingAmount')).toEqual(['100']);
  });

  it.each([
    ['tempo 0', { bpm: 0 }],
    ['a negative tempo', { bpm: -120 }],
    ['grid division 0', { gridDiv: 0 }],
    ['a NaN grid phase', { gridPhase: NaN }],
    ['a NaN hit time', { onsets: [at(NaN)] }],
  ])('refuses %s', (_, extra) => {
    expect(() => buildAgrXml(groove([], extra), 'Groove')).toThrow(RangeError);
  });
});

describe.skipIf(!hasXmllint)(xmllintSuite, () => {
  it.each([
    ['Groove', [] as AgrHit[]],
    [`Kick & "Snare" <1> Tom's`, [at(0), at(0.5, 64)]],
    ['Ünïcödé 🥁 · loop', [at(0.1)]],
    ['bell\u0007\u0000\uFFFE', [at(0.1)]],
  ])('reads %j as well-formed, with its name and notes intact', (name, onsets) => {
    const doc = buildAgrXml(groove(onsets), name);
    xmllint(doc);
    const clean = name.replace(/[\u0000-\u0008\uFFFE]/g, '');
    expect(xmllint(doc, 'string(/Ableton/Groove/Name/@Value)')).toBe(`${clean} Groove`.slice(0, 64));
    expect(xmllint(doc, 'string(//MidiClip/Name/@Value)')).toBe(`${clean} Groove`.slice(0, 64));
    expect(xmllint(doc, 'count(//KeyTrack/Notes/MidiNoteEvent)')).toBe(String(onsets.length));
    expect(xmllint(doc, 'string(//NoteIdGenerator/NextId/@Value)')).toBe(String(onsets.length + 1));
  });
});
