// Writes the 60 s drum take the app figures load: the same take as the
// capture benchmark (100 BPM rock beat with 16th hats, starting 0.7 s in,
// over a noise floor), as a 16-bit stereo WAV at 44.1 kHz.
// Usage: npx tsx bench/app-take.ts <file.wav>
import { writeFileSync } from 'node:fs';
import { renderGroove, rockBeat } from '../page/engine/testing';
import { encodeWav } from '../page/engine/wav';

const out = process.argv[2];
if (!out) {
  console.error('usage: app-take.ts <file.wav>');
  process.exit(2);
}
const take = renderGroove(rockBeat(100, 25, { hats: 16, offset: 0.7 }), {
  sampleRate: 44100,
  duration: 60,
  channels: 2,
  noise: 0.003,
  seed: 21,
});
writeFileSync(out, encodeWav(take));
