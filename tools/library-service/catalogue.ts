// The local library's catalogue: packs, loops and one-shots, all made from
// our own synthesised kits. Metadata is fixed; audio is rendered on first
// request and kept.
import { KIT_PARAMS, synthKitVoice, synthVoice, type KitId, type KitParams, type VoiceName } from '../../scripts/content/drums.ts';
import { STARTER_GROOVES, renderGroove, starterStem, type BarPattern, type GroovePlan } from '../../scripts/content/loops.ts';
import { encodeMonoWav } from '../../scripts/content/wav.ts';
import { KIT_PACKS } from '../../page/src/content/library.ts';
import { LIBRARY_GENRE } from '../../page/src/library/releases.ts';

export { LIBRARY_GENRE };

// ---------------------------------------------------------------- grooves

const straight = { pushMs: { kick: 0, snare: 3, hat: -1 }, jitterMs: 3.5, velocityJitter: 0.07, swing: 0 };

function groove(title: string, bpm: number, kit: KitId, bars: BarPattern[], feel = straight): GroovePlan {
  return { title, bpm, kit, beatsPerBar: 4, bars, feel };
}

const repeat = (bar: BarPattern, n: number): BarPattern[] => Array.from({ length: n }, () => bar);
const [backbeat, funk, shuffle, halftime] = STARTER_GROOVES;

const twoStep = groove('Brushed Two-Step', 132, 'jazz', repeat({ kick: 'X.....o.....', snare: '...X.....X..', hat: 'X.xX.xX.xX.x' }, 4), {
  pushMs: { kick: 0, snare: 6, hat: -2 },
  jitterMs: 4,
  velocityJitter: 0.08,
  swing: 0,
});
const disco = groove('Four on the Floor', 118, 'session', repeat({ kick: 'X...X...X...X...', snare: '....X.......X...', hat: '..x...x...x...x.' }, 4));
const motorik = groove('Motorik Drive', 140, 'indie', repeat({ kick: 'X...X.X.X...X.X.', snare: '....X.......X...', hat: 'xoxoxoxoxoxoxoxo' }, 4));
const boomBap = groove('Dusty Boom Bap', 90, 'dry', [
  { kick: 'X......x..X.....', snare: '....X.......X...', hat: 'x.x.x.x.x.x.x.x.' },
  { kick: 'X.........Xx....', snare: '....X.......X..g', hat: 'x.x.x.x.x.x.x.xo' },
], { pushMs: { kick: 0, snare: 8, hat: 4 }, jitterMs: 5, velocityJitter: 0.09, swing: 0.12 });

const variant = (base: GroovePlan, title: string, bpm: number, kit: KitId): GroovePlan => ({ ...base, title, bpm, kit });

// ---------------------------------------------------------------- releases

export interface AssetDef {
  id: number;
  type: 'audio' | 'midi';
  title?: string;
  filename: string;
  bpm?: number;
  groove?: GroovePlan;
}

export interface ReleaseDef {
  id: number;
  slug: string;
  title: string;
  artist?: string;
  genre: string;
  artwork: boolean;
  assets: AssetDef[];
}

let nextAssetId = 5001;
function loop(g: GroovePlan, opts: { untitled?: boolean; noBpm?: boolean } = {}): AssetDef {
  const filename = `${starterStem(g)}.wav`;
  return {
    id: nextAssetId++,
    type: 'audio',
    ...(opts.untitled ? {} : { title: g.title }),
    filename,
    ...(opts.noBpm ? {} : { bpm: g.bpm }),
    groove: g,
  };
}
function midi(name: string): AssetDef {
  return { id: nextAssetId++, type: 'midi', title: `${name} (MIDI)`, filename: `${name.toLowerCase().replace(/\W+/g, '-')}.mid` };
}

const release = (id: number, slug: string, title: string, assets: AssetDef[], extra: Partial<ReleaseDef> = {}): ReleaseDef => ({
  id,
  slug,
  title,
  artist: 'Ostwen',
  genre: LIBRARY_GENRE,
  artwork: true,
  assets,
  ...extra,
});

/**
 * In the service's own order, which the page re-sorts. Titles cover the
 * page's title filter: hidden words standing alone or in any mix of cases,
 * and "midi" inside a longer word, which stays visible.
 */
export const RELEASES: readonly ReleaseDef[] = [
  release(101, 'ostwen-indie-tapes', 'Indie Tapes', [loop(halftime), loop(variant(halftime, 'Tape Drift', 78, 'indie')), loop(motorik)]),
  release(102, 'ostwen-pocket-funk', 'Pocket Funk', [loop(funk), loop(variant(funk, 'Greasy Pocket', 102, 'funk')), loop(variant(funk, 'Ghost Steps', 88, 'funk'), { untitled: true }), midi('Pocket Funk Grooves')]),
  release(103, 'ostwen-warm-ups', 'Warm-Up Grooves', [loop(variant(backbeat, 'Warm-Up Beat', 100, 'session'))]),
  release(104, 'ostwen-session-drums', 'Session Drums Vol. 1', [loop(variant(backbeat, 'Session Backbeat', 110, 'session')), loop(shuffle), loop(disco), loop(variant(halftime, 'Session Halftime', 76, 'session'), { noBpm: true })]),
  release(105, 'midiland-grooves', 'Midiland Grooves', [loop(variant(disco, 'Midiland Floor', 124, 'funk'))], { artist: 'Midiland' }),
  release(106, 'midnight-midi-pack', 'Midnight MIDI Pack', [midi('Midnight Beats')]),
  release(107, 'ostwen-brushwork', 'Brushwork', [loop(twoStep), loop(variant(twoStep, 'Slow Brushes', 96, 'jazz')), loop(variant(shuffle, 'Brush Shuffle', 116, 'jazz'))]),
  release(108, 'drum-sample-library', 'Drum sAMPLE lIBRARY Deluxe', [loop(variant(backbeat, 'Library Beat', 120, 'session'))]),
  release(109, 'ostwen-big-room-rock', 'Big Room Rock', [loop(backbeat), loop(variant(backbeat, 'Arena Stomp', 92, 'rock')), loop(variant(motorik, 'Big Room Drive', 136, 'rock'))]),
  release(110, 'locked-grooves', 'Locked Grooves', [loop(variant(funk, 'Locked Funk', 100, 'funk'))]),
  release(111, 'synth-textures', 'Synth Textures', [loop(variant(halftime, 'Texture Beat', 80, 'indie'))], { genre: 'Instruments' }),
  release(112, 'ostwen-dry-cuts', 'Dry Cuts', [loop(boomBap), loop(variant(boomBap, 'Dry Bap', 86, 'dry')), loop(variant(backbeat, 'Dry Backbeat', 104, 'dry'))]),
  release(113, 'multitrack-drum-sessions', 'Multitrack Drum Sessions', [loop(variant(backbeat, 'Multitrack Beat', 98, 'rock'))]),
  release(114, 'maschine-expansion', 'Maschine Expansion: Dusty Kits', [loop(variant(boomBap, 'Dusty Kit Beat', 94, 'indie'))]),
  release(115, 'ableton-pack-beats', 'Beat Starter Ableton Pack', [loop(variant(disco, 'Starter Floor', 122, 'session'))]),
  release(116, 'pro-tools-session-rock', 'Rock Pro Tools Session', [loop(variant(backbeat, 'Session Rock', 126, 'rock'))]),
  release(117, 'ostwen-odds-and-ends', 'Odds and Ends', [loop(variant(motorik, 'Odd Drive', 128, 'session')), loop(variant(boomBap, 'Loose Ends', 84, 'indie'), { untitled: true, noBpm: true })], { artist: undefined, artwork: false }),
  release(118, 'ostwen-backroom-breaks', 'Backroom Breaks', [loop(variant(boomBap, 'Backroom Bap', 92, 'dry')), midi('Backroom Breaks'), loop(variant(funk, 'Backroom Funk', 98, 'funk'))]),
  release(119, 'ostwen-analog-presets', 'Analog Synth Presets', [loop(variant(disco, 'Preset Demo Beat', 120, 'session'))]),
  release(120, 'ostwen-keys-soundbank', 'Electric Keys Soundbank', [loop(variant(halftime, 'Soundbank Demo Beat', 82, 'indie'))]),
];

// ---------------------------------------------------------------- starter list

export interface StarterDef {
  label: string;
  bpm: number;
  file: string;
  groove: GroovePlan;
  edits?: Record<string, unknown>;
}

/** The built-in four under their own file names, then one the program does not carry, with edits. */
export const STARTERS: readonly StarterDef[] = [
  ...STARTER_GROOVES.map((g) => ({ label: g.title, bpm: g.bpm, file: `${starterStem(g)}.wav`, groove: g })),
  { label: twoStep.title, bpm: twoStep.bpm, file: 'Brushed Two-Step 132.wav', groove: twoStep, edits: { gridDiv: 3, feelTiming: 80 } },
];

// ---------------------------------------------------------------- one-shots

interface Variation {
  tune?: number; // pitch factor
  decay?: number; // decay factor
  drive?: number; // added saturation
  room?: number; // room mix factor
}

function varyKit(base: KitParams, v: Variation): KitParams {
  const tune = v.tune ?? 1;
  const decay = v.decay ?? 1;
  const room = (r: KitParams['kick']['room']) => ({ ...r, mix: r.mix * (v.room ?? 1) });
  return {
    kick: { ...base.kick, startHz: base.kick.startHz * tune, endHz: base.kick.endHz * tune, decay: base.kick.decay * decay, drive: base.kick.drive + (v.drive ?? 0), room: room(base.kick.room) },
    snare: {
      ...base.snare,
      bodyHz: [base.snare.bodyHz[0] * tune, base.snare.bodyHz[1] * tune],
      bodyDecay: base.snare.bodyDecay * decay,
      wireDecay: base.snare.wireDecay * decay,
      drive: base.snare.drive + (v.drive ?? 0),
      room: room(base.snare.room),
    },
    hat: { ...base.hat, baseHz: base.hat.baseHz * tune, decay: base.hat.decay * decay, tailDecay: base.hat.tailDecay * decay, room: room(base.hat.room) },
  };
}

export interface OneShotDef {
  slug: string;
  voice: VoiceName;
  file: string;
  label: string;
  pack: string;
  free: boolean;
  kit: KitId;
  variation: Variation;
}

interface PackShots {
  slug: string;
  pack: string;
  kit: KitId;
  shots: Array<[VoiceName, string, boolean, Variation]>;
}

const PACK_SHOTS: PackShots[] = [
  {
    slug: 'ostwen-session-drums',
    pack: 'Session Drums Vol. 1',
    kit: 'session',
    shots: [
      ['kick', 'Session Kick', true, {}],
      ['kick', 'Session Kick Round', false, { tune: 0.9, decay: 1.3 }],
      ['snare', 'Session Snare', true, {}],
      ['snare', 'Session Snare Rimmy', false, { tune: 1.12, decay: 0.8 }],
      ['hat', 'Session Hat', true, {}],
      ['hat', 'Session Hat Loose', false, { decay: 2.2 }],
    ],
  },
  {
    slug: 'ostwen-pocket-funk',
    pack: 'Pocket Funk',
    kit: 'funk',
    shots: [
      ['kick', 'Pocket Kick', true, {}],
      ['kick', 'Pocket Kick Thump', false, { tune: 0.88, drive: 0.6 }],
      ['kick', 'Pocket Kick Short', true, { decay: 0.7 }],
      ['snare', 'Crack Snare', true, {}],
      ['snare', 'Tight Snare', false, { tune: 1.15, decay: 0.7 }],
      ['hat', 'Chick Hat', true, {}],
      ['hat', 'Tick Hat', false, { tune: 1.1, decay: 0.7 }],
    ],
  },
  {
    slug: 'ostwen-brushwork',
    pack: 'Brushwork',
    kit: 'jazz',
    shots: [
      ['kick', 'Felt Kick', true, {}],
      ['kick', 'Felt Kick #2 (soft)', false, { tune: 1.08, decay: 0.8 }],
      ['snare', 'Brush Sweep', true, {}],
      ['snare', 'Brush Tap', false, { decay: 0.6 }],
      ['hat', 'Soft Chick', true, {}],
    ],
  },
  {
    // No free hat: a pack kit built from this pack falls back to the built-in hat.
    slug: 'ostwen-big-room-rock',
    pack: 'Big Room Rock',
    kit: 'rock',
    shots: [
      ['kick', 'Arena Kick', true, {}],
      ['kick', 'Arena Kick Deep', true, { tune: 0.85, decay: 1.2 }],
      ['snare', 'Room Snare', true, {}],
      ['snare', 'Room Snare Fat', false, { tune: 0.9, drive: 0.5 }],
      ['hat', 'Room Hat Open', false, { decay: 1.6 }],
      ['hat', 'Room Hat Half', false, {}],
    ],
  },
  {
    slug: 'ostwen-dry-cuts',
    pack: 'Dry Cuts',
    kit: 'dry',
    shots: [
      ['kick', 'Dry Kick', true, {}],
      ['snare', 'Dry Snare', true, {}],
      ['snare', 'Dry Snare High', true, { tune: 1.2 }],
      ['hat', 'Dry Hat', true, {}],
    ],
  },
  {
    slug: 'ostwen-indie-tapes',
    pack: 'Indie Tapes',
    kit: 'indie',
    shots: [
      ['kick', 'Tape Kick', false, {}],
      ['snare', 'Tape Snare', true, {}],
      ['snare', 'Tape Snare & Room', false, { room: 1.8 }],
      ['hat', 'Tape Hat', false, {}],
    ],
  },
];

export const ONE_SHOTS: readonly OneShotDef[] = PACK_SHOTS.flatMap((p) =>
  p.shots.map(([voice, label, free, variation]) => ({ slug: p.slug, voice, file: `${label}.wav`, label, pack: p.pack, free, kit: p.kit, variation })),
);

// Every kit-menu pack must be in the one-shot catalogue.
for (const kp of KIT_PACKS) {
  if (!PACK_SHOTS.some((p) => p.slug === kp.slug)) throw new Error(`kit pack ${kp.slug} has no one-shots`);
}

// ---------------------------------------------------------------- audio

const kitCache = new Map<KitId, Record<VoiceName, Float64Array>>();
function kitSamples(kit: KitId): Record<VoiceName, Float64Array> {
  let samples = kitCache.get(kit);
  if (!samples) {
    samples = { kick: synthKitVoice(kit, 'kick'), snare: synthKitVoice(kit, 'snare'), hat: synthKitVoice(kit, 'hat') };
    kitCache.set(kit, samples);
  }
  return samples;
}

const loopCache = new Map<string, Float64Array>();
export function renderLoop(g: GroovePlan): Float64Array {
  const key = `${g.title}/${g.bpm}/${g.kit}`;
  let samples = loopCache.get(key);
  if (!samples) {
    samples = renderGroove(g, kitSamples(g.kit));
    loopCache.set(key, samples);
  }
  return samples;
}

const wavCache = new Map<string, Uint8Array>();
function cachedWav(key: string, make: () => Float64Array): Uint8Array {
  let bytes = wavCache.get(key);
  if (!bytes) {
    bytes = encodeMonoWav(make());
    wavCache.set(key, bytes);
  }
  return bytes;
}

export function loopWav(g: GroovePlan): Uint8Array {
  return cachedWav(`loop:${g.title}/${g.bpm}/${g.kit}`, () => renderLoop(g));
}

export function oneShotWav(shot: OneShotDef): Uint8Array {
  return cachedWav(`shot:${shot.slug}/${shot.voice}/${shot.file}`, () =>
    synthVoice(shot.voice, varyKit(KIT_PARAMS[shot.kit], shot.variation), `${shot.slug}/${shot.voice}/${shot.label}`),
  );
}

/**
 * The overview of a loop: `peaks` is the largest level in each of `bins`
 * slices (0..1 of the loop's peak), `tone` how bright each slice is (0 dark
 * to 1 bright), from the share of the slice's energy in its sample-to-sample changes.
 */
export function waveformOf(samples: Float64Array, bins = 200): { peaks: number[]; tone: number[] } {
  let top = 0;
  for (const x of samples) top = Math.max(top, Math.abs(x));
  const peaks: number[] = [];
  const tone: number[] = [];
  for (let b = 0; b < bins; b++) {
    const start = Math.floor((b * samples.length) / bins);
    const end = Math.floor(((b + 1) * samples.length) / bins);
    let p = 0;
    let energy = 0;
    let change = 0;
    for (let i = start; i < end; i++) {
      p = Math.max(p, Math.abs(samples[i]));
      energy += samples[i] * samples[i];
      if (i > start) change += (samples[i] - samples[i - 1]) ** 2;
    }
    const brightness = energy > 0 ? Math.sqrt(change / (4 * energy)) : 0;
    peaks.push(round3(top > 0 ? p / top : 0));
    tone.push(round3(Math.min(1, brightness * 2)));
  }
  return { peaks, tone };
}

const round3 = (x: number) => Math.round(x * 1000) / 1000;
