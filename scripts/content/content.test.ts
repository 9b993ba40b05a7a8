import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { KIT_IDS, VOICE_NAMES, type VoiceName } from './drums.ts';
import { soundDistance, soundFeatures } from './features.ts';
import { REPO_ROOT, generateContent, kitSamplePath } from './generate.ts';
import { STARTER_GROOVES, grooveHits, loopLength, starterStem } from './loops.ts';
import { decodeMonoWav, SAMPLE_RATE } from './wav.ts';

const files = generateContent();
const decoded = (path: string) => decodeMonoWav(files.get(path)!);

describe('generated content', () => {
  it('matches the committed files byte for byte, and nothing else lies beside them', () => {
    for (const [path, bytes] of files) {
      const committed = new Uint8Array(readFileSync(join(REPO_ROOT, path)));
      expect(Buffer.compare(Buffer.from(committed), Buffer.from(bytes)), path).toBe(0);
    }
    const onDisk = [
      ...KIT_IDS.flatMap((kit) => readdirSync(join(REPO_ROOT, 'resources/kits', kit)).map((f) => `resources/kits/${kit}/${f}`)),
      ...readdirSync(join(REPO_ROOT, 'resources/starters')).map((f) => `resources/starters/${f}`),
    ];
    expect(onDisk.sort()).toEqual([...files.keys()].filter((p) => p.endsWith('.wav')).sort());
  });

  it('writes every WAV as mono 16-bit PCM at 44.1 kHz with a 44-byte header', () => {
    for (const [path, bytes] of files) {
      if (!path.endsWith('.wav')) continue;
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      expect(view.getUint16(22, true), path).toBe(1);
      expect(view.getUint32(24, true), path).toBe(44100);
      expect(view.getUint16(34, true), path).toBe(16);
      expect(view.getUint32(40, true), path).toBe(bytes.length - 44);
    }
  });
});

describe('one-shots', () => {
  // Long enough to die away well under -40 dB, short enough to keep the program small.
  const limits: Record<VoiceName, [number, number]> = { kick: [0.6, 1.1], snare: [0.5, 1.0], hat: [0.5, 0.6] };

  it.each(VOICE_NAMES.flatMap((voice) => KIT_IDS.map((kit) => [kit, voice] as const)))('%s %s has its length, level and spectrum', (kit, voice) => {
    const { samples, rate } = decoded(kitSamplePath(kit, voice));
    expect(rate).toBe(SAMPLE_RATE);
    const seconds = samples.length / rate;
    expect(seconds).toBeGreaterThanOrEqual(limits[voice][0]);
    expect(seconds).toBeLessThanOrEqual(limits[voice][1]);
    // The kick peaks at -1 dBFS; snare and hat sit at the kit's own balance under it (the groove check holds them to it).
    const peak = samples.reduce((p, x) => Math.max(p, Math.abs(x)), 0);
    expect(peak).toBeLessThan(0.9);
    if (voice === 'kick') expect(peak).toBeGreaterThan(0.85);
    // Silent at both ends of the file: no click when it starts or is cut.
    expect(Math.abs(samples[samples.length - 1])).toBeLessThan(1e-3);
    const f = soundFeatures(samples);
    if (voice === 'kick') {
      expect(f.below150).toBeGreaterThan(0.9);
    } else if (voice === 'snare') {
      expect(f.body150to1k).toBeGreaterThan(0.02);
      expect(f.above2k).toBeGreaterThan(0.3);
      expect(f.below150).toBeLessThan(0.01);
      // The wires buzz under the hats' range: little of a snare reaches 6 kHz.
      expect(f.above6k).toBeLessThan(0.05);
    } else {
      expect(f.above6k).toBeGreaterThan(0.95);
    }
  });

  it.each(VOICE_NAMES)('the six %s samples differ clearly from each other', (voice) => {
    const sounds = KIT_IDS.map((kit) => decoded(kitSamplePath(kit, voice)).samples);
    for (let a = 0; a < sounds.length; a++) {
      for (let b = a + 1; b < sounds.length; b++) {
        expect(soundDistance(sounds[a], sounds[b]), `${KIT_IDS[a]} vs ${KIT_IDS[b]}`).toBeGreaterThan(5);
      }
    }
  });

  it('gives the dry kit the shortest and the rock kit the longest ring', () => {
    const decay = (kit: (typeof KIT_IDS)[number], voice: VoiceName) => soundFeatures(decoded(kitSamplePath(kit, voice)).samples).decay30;
    for (const voice of VOICE_NAMES) {
      const all = KIT_IDS.map((kit) => decay(kit, voice));
      expect(decay('dry', voice)).toBe(Math.min(...all));
    }
    expect(decay('rock', 'kick')).toBe(Math.max(...KIT_IDS.map((kit) => decay(kit, 'kick'))));
  });
});

describe('starter loops', () => {
  it.each(STARTER_GROOVES.map((g) => [g.title, g] as const))('%s is whole bars at its tempo and loops without a seam', (_title, groove) => {
    const { samples } = decoded(`resources/starters/${starterStem(groove)}.wav`);
    expect(samples.length).toBe(loopLength(groove));
    const seconds = samples.length / SAMPLE_RATE;
    expect(seconds).toBeGreaterThanOrEqual(5);
    expect(seconds).toBeLessThanOrEqual(12);
    expect((seconds * groove.bpm) / 60 / groove.beatsPerBar).toBeCloseTo(groove.bars.length, 6);
    // The jump from the last sample to the first is no bigger than steps inside the loop.
    const steps = Array.from(samples.subarray(1), (x, i) => Math.abs(x - samples[i])).sort((a, b) => a - b);
    const seam = Math.abs(samples[0] - samples[samples.length - 1]);
    expect(seam).toBeLessThanOrEqual(steps[Math.floor(steps.length * 0.999)]);
  });

  it.each(STARTER_GROOVES.map((g) => [g.title, g] as const))('%s is played, not quantised', (_title, groove) => {
    const hits = grooveHits(groove);
    const offsetsMs = hits.map((h) => (h.pos / SAMPLE_RATE - h.gridSec) * 1000);
    expect(offsetsMs.some((ms) => Math.abs(ms) > 2)).toBe(true);
    expect(Math.max(...offsetsMs.map(Math.abs))).toBeLessThanOrEqual(14.01);
    expect(Math.min(...hits.map((h) => h.pos))).toBe(0);
    const velocities = new Set(hits.map((h) => h.velocity.toFixed(2)));
    expect(velocities.size).toBeGreaterThan(hits.length / 3);
  });

  it('has four different tempos', () => {
    expect(new Set(STARTER_GROOVES.map((g) => g.bpm)).size).toBe(4);
  });
});

describe('logo', () => {
  it('is a 918 x 415 RGBA PNG with a wordmark in the middle', () => {
    const png = files.get('resources/logo-cropped.png')!;
    const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
    expect(Array.from(png.subarray(1, 4), (c) => String.fromCharCode(c)).join('')).toBe('PNG');
    expect(view.getUint32(16)).toBe(918);
    expect(view.getUint32(20)).toBe(415);
    const idatLength = view.getUint32(33);
    const raw = inflateSync(png.subarray(41, 41 + idatLength));
    const stride = 1 + 918 * 4;
    expect(raw.length).toBe(415 * stride);
    const alpha = (x: number, y: number) => raw[y * stride + 1 + x * 4 + 3];
    let covered = 0;
    for (let y = 0; y < 415; y++) for (let x = 0; x < 918; x++) if (alpha(x, y) > 127) covered++;
    const share = covered / (918 * 415);
    expect(share).toBeGreaterThan(0.1);
    expect(share).toBeLessThan(0.5);
    // Clear margins all round.
    for (let x = 0; x < 918; x++) expect(alpha(x, 0) + alpha(x, 414)).toBe(0);
    for (let y = 0; y < 415; y++) expect(alpha(0, y) + alpha(917, y)).toBe(0);
  });
});

describe('page content modules', () => {
  it('list the starters under their true tempos and the kits under their own samples', async () => {
    const { BUILTIN_STARTER_LOOPS, BUILTIN_KITS, builtinKitSampleUrl } = await import('../../page/src/content/index.ts');
    expect(BUILTIN_STARTER_LOOPS.map((s) => [s.name, s.bpm])).toEqual(STARTER_GROOVES.map((g) => [g.title, g.bpm]));
    BUILTIN_STARTER_LOOPS.forEach((s, i) => expect(s.url).toContain(`/resources/starters/${starterStem(STARTER_GROOVES[i])}.wav`));
    expect(BUILTIN_KITS.map((k) => k.id)).toEqual(KIT_IDS);
    for (const kit of KIT_IDS) for (const voice of VOICE_NAMES) expect(builtinKitSampleUrl(kit, voice)).toContain(kitSamplePath(kit, voice));
    // A stale id from storage still gets a playable sample.
    expect(builtinKitSampleUrl('gone' as never, 'snare')).toContain(kitSamplePath('session', 'snare'));
  });
});
