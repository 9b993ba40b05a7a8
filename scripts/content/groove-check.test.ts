import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { REPO_ROOT } from './generate.ts';
import { CHECK_VOICES, checkGroove, checkTable, type GrooveCheck } from './groove-check.ts';
import { STARTER_GROOVES, grooveHits, starterStem } from './loops.ts';
import { decodeMonoWav } from './wav.ts';

// The committed loops, as the program ships them (the content test keeps them equal to a fresh generation).
const checks: GrooveCheck[] = STARTER_GROOVES.map((g) =>
  checkGroove(g, decodeMonoWav(readFileSync(join(REPO_ROOT, 'resources/starters', `${starterStem(g)}.wav`))).samples),
);

describe('our own analysis reads every starter as it was played', () => {
  it('prints the table', () => {
    console.log(`\n${checkTable(checks)}`);
    expect(checks).toHaveLength(STARTER_GROOVES.length);
  });

  it.each(checks.map((c) => [c.title, c] as const))('%s: every voice found at its time, none doubled, the same spread', (_title, c) => {
    expect(c.voices.kick.f).toBeGreaterThanOrEqual(0.95);
    expect(c.voices.hat.f).toBeGreaterThanOrEqual(0.95);
    expect(c.voices.snare.f).toBeGreaterThanOrEqual(0.9);
    for (const voice of CHECK_VOICES) expect(c.voices[voice].doubles, voice).toBe(0);
    expect(Math.abs(c.spreadMs - c.trueSpreadMs)).toBeLessThanOrEqual(2);
  });

  it('leaves out only ghost snares, and keeps every accented snare in the count', () => {
    STARTER_GROOVES.forEach((g, i) => {
      const snares = grooveHits(g).filter((h) => h.voice === 'snare');
      expect(checks[i].voices.snare.truth + checks[i].ghostsLeftOut).toBe(snares.length);
      expect(checks[i].voices.snare.truth).toBeGreaterThanOrEqual(snares.filter((h) => h.velocity >= 0.9).length);
    });
  });
});
