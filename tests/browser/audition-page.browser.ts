// The audition and the audio exports in the real page, with a fake native side.
import { createAudioBuffer, encodeWav } from '../../page/engine';
import { KIT_PACKS } from '../../page/src/content';
import { assert, assertClose, assertEqual } from './assert';
import { openPage, type PageHandle } from './page-harness';
import { drumLoopWav, loadId } from './shell-fixtures';

const LOOP_SECONDS = 4;
const LOOP = drumLoopWav(120, LOOP_SECONDS);
const PACK = KIT_PACKS[0].slug;

/** A short decaying mono click, standing in for the pack's kick. */
function kickWav(): Uint8Array {
  const b = createAudioBuffer(1, 2205, 44100);
  const d = b.getChannelData(0);
  for (let i = 0; i < d.length; i++) d[i] = 0.9 * Math.exp(-i / 300) * Math.sin(i / 8);
  return encodeWav(b);
}

function base64Of(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(s);
}

const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));

function wavInfo(base64: string) {
  const bytes = bytesOf(base64);
  const v = new DataView(bytes.buffer);
  const channels = v.getUint16(22, true);
  const frames = v.getUint32(40, true) / 2 / channels;
  const sample = (i: number, c: number) => v.getInt16(44 + (i * channels + c) * 2, true);
  return { channels, rate: v.getUint32(24, true), frames, sample };
}

async function openWithLoop(): Promise<PageHandle> {
  const page = await openPage({
    query: { tour: '0' },
    routes: {
      'corvelapi/plugin/starterloops': { body: JSON.stringify({ loops: [{ label: 'My Beat', bpm: 120, file: 'my-beat.wav' }] }), contentType: 'application/json' },
      'corvelapi/plugin/starterloops/audio/my-beat.wav': LOOP,
      'corvelapi/plugin/oneshots': {
        body: JSON.stringify({ samples: [{ slug: PACK, voice: 'kick', file: 'deep kick.wav', label: 'Deep', pack: 'P', free: true }] }),
        contentType: 'application/json',
      },
      [`corvelapi/plugin/oneshots/audio/${PACK}/kick/deep kick.wav`]: kickWav(),
    },
  });
  await page.waitFor(() => loadId(page) === '-1', 'automatic starter load');
  await page.waitFor(() => page.query('[data-stats]'), 'the analysis', 20_000);
  return page;
}

export async function aWavBothExportOfAMonoLoopIsPublishedUnderItsName() {
  const page = await openWithLoop();
  try {
    page.choose('select[aria-label="Export Map"]', 'wav-both');
    const both = await page.waitFor(
      () => page.sent('exportState').find((m) => m.filename === 'my-beat-loop-plus-midi.wav' && m.base64 !== ''),
      'the wav-both export',
      20_000,
    );
    const wav = wavInfo(String(both.base64));
    assertEqual([wav.channels, wav.rate, wav.frames], [2, 44100, LOOP_SECONDS * 44100], 'stereo, as long as the loop');
    // The mono loop sits on both sides, with the same groove on each.
    const loop = wavInfo(base64Of(LOOP));
    let differs = 0;
    let peak = 0;
    for (let i = 0; i < wav.frames; i += 7) {
      assertEqual(wav.sample(i, 0), wav.sample(i, 1), `sides at frame ${i}`);
      if (i < loop.frames && wav.sample(i, 0) !== loop.sample(i, 0)) differs++;
      peak = Math.max(peak, Math.abs(wav.sample(i, 0)));
    }
    assert(differs > 100, `the groove is mixed in (${differs} samples differ from the loop)`);
    assert(peak <= Math.round(0.98 * 32767), `limited to 0.98 (peak ${peak})`);
    assert(page.fetches.some((f) => f.endsWith(`oneshots/audio/${PACK}/kick/deep%20kick.wav`)), `the pack's free kick fetched: ${page.fetches.join(', ')}`);

    // Another audio choice: its name at once with the previous bytes, then its own render.
    const before = page.sent('exportState').length;
    page.choose('select[aria-label="Export Map"]', 'wav-loop');
    const mono = await page.waitFor(
      () => page.sent('exportState').slice(before).find((m) => m.filename === 'my-beat-loop.wav' && wavInfo(String(m.base64)).channels === 1),
      'the wav-loop export',
    );
    const first = page.sent('exportState')[before];
    assertEqual([first.filename, first.base64 === both.base64], ['my-beat-loop.wav', true], 'first publication after the switch');
    assertEqual(bytesOf(String(mono.base64)).length, LOOP.length, 'the loop itself at unity');
  } finally {
    page.close();
  }
}

export async function aNativeStretchAnswerReachesTheAuditionThroughTheBridge() {
  const page = await openWithLoop();
  try {
    const field = page.query<HTMLInputElement>('input[aria-label="audition tempo in BPM"]')!;
    field.focus();
    Object.getOwnPropertyDescriptor(page.win.HTMLInputElement.prototype, 'value')!.set!.call(field, '90');
    field.dispatchEvent(new page.win.Event('input', { bubbles: true }));
    field.blur();
    await page.waitFor(() => field.value === '90', 'tempo 90');
    page.click(page.byText('button', '▶ Play loop')!);
    const req = await page.waitFor(() => page.sent('stretchAudio')[0], 'the stretch request');
    assertEqual(req.ratio, 0.75, 'ratio');
    // The native job answers; an answer for another request is ignored.
    const out = createAudioBuffer(2, Math.round((LOOP_SECONDS * 44100) / 0.75), 44100);
    out.getChannelData(0).fill(0.25);
    out.getChannelData(1).fill(-0.25);
    await page.backend.push('ksStretchResult', { reqId: 'not ours', error: 'bad request' });
    await page.backend.push('ksStretchResult', { reqId: req.reqId, base64: base64Of(encodeWav(out)) });
    const buf = await page.waitFor(() => page.sent('previewBuffer')[0], 'the native mix', 20_000);
    assertClose(Number(buf.loopEndSec), LOOP_SECONDS / 0.75, 1e-6, 'mix duration');
    const mix = wavInfo(String(buf.base64));
    assertEqual([mix.channels, mix.sample(1000, 0), mix.sample(1000, 1)], [2, 8192, -8192], 'the answer, at unity levels');
    assertEqual(page.sent('previewPlay')[0]?.offsetSec, 0, 'played from the start');
  } finally {
    page.close();
  }
}

export async function thePagesPlayButtonsEachPauseTheirOwnMode() {
  const page = await openWithLoop();
  try {
    const buttons = () => Array.from(page.doc.querySelectorAll<HTMLButtonElement>('[data-play]'));
    const labels = () => buttons().map((b) => `${b.dataset.play}:${b.textContent}`);
    assertEqual(labels(), ['loop:▶ Play loop', 'groove:♪ Play MIDI', 'both:♪♪ Play Both'], 'idle');
    const group = page.query('[data-tour="audition"]')!;
    assertEqual(
      buttons().filter((b) => group.contains(b)).map((b) => b.title),
      ['hear the extracted MIDI through a Ostwen kit', 'original loop + extracted groove together — if it feels doubled, the pocket transferred'],
      'the audition group holds the MIDI and both buttons with their tool tips',
    );
    const expected = { loop: '▶ Play loop', groove: '♪ Play MIDI', both: '♪♪ Play Both' } as const;
    for (const mode of ['groove', 'both', 'loop'] as const) {
      const plays = page.sent('previewPlay').length;
      page.click(`[data-play="${mode}"]`);
      await page.waitFor(() => page.sent('previewPlay').length > plays, `${mode}: plays through the native side`, 20_000);
      const want = (['loop', 'groove', 'both'] as const).map((m) => `${m}:${m === mode ? '⏸ Pause' : expected[m]}`);
      await page.waitFor(() => labels().join() === want.join(), `${mode}: only its own button reads Pause (${labels().join()})`);
    }
    // Pause on the playing button stops the audition and brings every label back.
    const stops = page.sent('previewStop').length;
    page.click('[data-play="loop"]');
    await page.waitFor(() => page.sent('previewStop').length > stops, 'stop sent');
    await page.waitFor(() => labels().join() === 'loop:▶ Play loop,groove:♪ Play MIDI,both:♪♪ Play Both', 'labels back');
  } finally {
    page.close();
  }
}
