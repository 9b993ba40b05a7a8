import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { KIT_IDS, VOICE_NAMES, type VoiceName } from './drums.ts';
import { descriptorTable, kitDescriptors, shotFaults } from './descriptors.ts';
import { REPO_ROOT, kitSamplePath } from './generate.ts';
import { CHECK_VOICES, checkGroove, checkTable, ghostTable, type GrooveCheck } from './groove-check.ts';
import { STARTER_GROOVES, grooveHits, starterStem } from './loops.ts';
import { decodeMonoWav } from './wav.ts';

// The committed files, as the program ships them (the content test keeps them equal to a fresh generation).
const committed = (path: string) => decodeMonoWav(readFileSync(join(REPO_ROOT, path))).samples;
const checks: GrooveCheck[] = STARTER_GROOVES.map((g) => checkGroove(g, committed(`resources/starters/${starterStem(g)}.wav`)));
const kits = KIT_IDS.map((kit) => {
  const samples = Object.fromEntries(VOICE_NAMES.map((v) => [v, committed(kitSamplePath(kit, v))])) as Record<VoiceName, Float64Array>;
  return [kit, kitDescriptors(samples)] as const;
});

describe('our own analysis reads every starter as it was played', () => {
  it('prints the tables', () => {
    console.log(`\n${checkTable(checks)}\n\n${ghostTable(checks)}\n\n${descriptorTable(kits)}`);
    expect(checks).toHaveLength(STARTER_GROOVES.length);
  });

  it.each(checks.map((c) => [c.title, c] as const))('%s: every voice found at its time, none doubled, the same spread', (_title, c) => {
    expect(c.voices.kick.f).toBeGreaterThanOrEqual(0.95);
    expect(c.voices.snare.f).toBeGreaterThanOrEqual(0.95);
    expect(c.voices.hat.f).toBeGreaterThanOrEqual(0.95);
    for (const voice of CHECK_VOICES) expect(c.voices[voice].doubles, voice).toBe(0);
    expect(Math.abs(c.spreadMs - c.trueSpreadMs)).toBeLessThanOrEqual(2);
  });

  it('leaves out only ghost snares, keeps every accented snare in the count, and accounts for every ghost', () => {
    STARTER_GROOVES.forEach((g, i) => {
      const snares = grooveHits(g).filter((h) => h.voice === 'snare');
      expect(checks[i].voices.snare.truth + checks[i].ghostsLeftOut).toBe(snares.length);
      expect(checks[i].voices.snare.truth).toBeGreaterThanOrEqual(snares.filter((h) => h.velocity >= 0.9).length);
      expect(checks[i].ghosts).toHaveLength(checks[i].ghostsLeftOut);
    });
    // The ghost-note starter puts most of its ghosts on steps of their own, where no hat covers them.
    const funk = checks.find((c) => c.title === 'Ghost Note Funk')!;
    expect(funk.ghosts.filter((g) => g.with.length === 0).length).toBeGreaterThan(funk.ghosts.length / 2);
    expect(funk.ghosts.some((g) => g.with.includes('hat'))).toBe(true);
  });
});

describe('built-in one-shots decay and sit like a real kit', () => {
  it.each(kits.flatMap(([kit, d]) => VOICE_NAMES.map((voice) => [`${kit} ${voice}`, voice, d[voice]] as const)))('%s', (_name, voice, d) => {
    expect(shotFaults(voice, d)).toEqual([]);
  });
});
