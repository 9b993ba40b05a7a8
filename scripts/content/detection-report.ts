// Prints how the page's own detection sees the starter loops: which of the
// hits we placed it finds, what it adds, the tempo it estimates, and the
// per-voice table of the groove check.
//   npx tsx scripts/content/detection-report.ts
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PlainAudioBuffer } from '../../page/engine/buffer.ts';
import { detectOnsets } from '../../page/engine/onsets.ts';
import { estimateTempo } from '../../page/engine/tempo.ts';
import { REPO_ROOT } from './generate.ts';
import { checkGroove, checkTable, ghostTable, type GrooveCheck } from './groove-check.ts';
import { STARTER_GROOVES, grooveHits, starterStem } from './loops.ts';
import { decodeMonoWav, SAMPLE_RATE } from './wav.ts';

/** Hits of several voices closer than this are one event; a detection this close to an event finds it. */
const MATCH_SEC = 0.03;
const VOICE_IDS = { kick: 'low', snare: 'mid', hat: 'high' } as const;

const checks: GrooveCheck[] = [];
for (const groove of STARTER_GROOVES) {
  const { samples } = decodeMonoWav(readFileSync(join(REPO_ROOT, 'resources/starters', `${starterStem(groove)}.wav`)));
  const buffer = new PlainAudioBuffer({ numberOfChannels: 1, length: samples.length, sampleRate: SAMPLE_RATE });
  buffer.getChannelData(0).set(Float32Array.from(samples));
  const found = detectOnsets(buffer, {}).onsets;
  checks.push(checkGroove(groove, samples));

  const events: Array<{ time: number; voices: Set<string> }> = [];
  for (const hit of grooveHits(groove)) {
    const time = hit.pos / SAMPLE_RATE;
    const event = events.find((e) => Math.abs(e.time - time) < MATCH_SEC);
    if (event) event.voices.add(VOICE_IDS[hit.voice]);
    else events.push({ time, voices: new Set([VOICE_IDS[hit.voice]]) });
  }
  let matched = 0;
  let sameVoices = 0;
  const missed: string[] = [];
  for (const event of events) {
    const hit = found.find((h) => Math.abs(h.time - event.time) < MATCH_SEC);
    if (!hit) {
      missed.push(`${event.time.toFixed(3)}s ${[...event.voices].join('+')}`);
      continue;
    }
    matched++;
    if (hit.voices.length === event.voices.size && hit.voices.every((v) => event.voices.has(v))) sameVoices++;
  }
  const extra = found.filter((h) => !events.some((e) => Math.abs(e.time - h.time) < MATCH_SEC));
  console.log(
    `${groove.title} (${groove.bpm} BPM): ${events.length} events, ${matched} found, ${sameVoices} with the same voices, ` +
      `${extra.length} extra; tempo estimate ${estimateTempo(buffer, {})}`,
  );
  if (missed.length) console.log(`  missed: ${missed.join(', ')}`);
  if (extra.length) console.log(`  extra: ${extra.map((h) => `${h.time.toFixed(3)}s ${h.voices.join('+')}`).join(', ')}`);
}
console.log(`\n${checkTable(checks)}\n\n${ghostTable(checks)}`);
