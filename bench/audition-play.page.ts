// In-page half of the audition benchmark: mounts the workbench on a 16 s
// stereo loop with a fake native side and times a press of "▶ Play loop"
// until the "previewPlay" message leaves the page.
import { createAudioBuffer, encodeWav, type AudioLike } from '../page/engine';
import { renderGroove, rockBeat } from '../page/engine/testing';
import { answerStretch, installFakeBackend } from '../tests/browser/auditionHost';
import { analysed, mountWorkbench, setControlValue, waitFor } from '../tests/browser/workbenchSupport';

/** A 32-bit float WAV as the native stretch job answers, base64. */
function floatWavBase64(buffer: AudioLike): string {
  const ch = buffer.numberOfChannels;
  const n = buffer.length;
  const bytes = new Uint8Array(44 + n * ch * 4);
  const v = new DataView(bytes.buffer);
  const ascii = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, 'RIFF');
  v.setUint32(4, 36 + n * ch * 4, true);
  ascii(8, 'WAVEfmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 3, true);
  v.setUint16(22, ch, true);
  v.setUint32(24, buffer.sampleRate, true);
  v.setUint32(28, buffer.sampleRate * ch * 4, true);
  v.setUint16(32, ch * 4, true);
  v.setUint16(34, 32, true);
  ascii(36, 'data');
  v.setUint32(40, n * ch * 4, true);
  const data = Array.from({ length: ch }, (_, c) => buffer.getChannelData(c));
  for (let i = 0, at = 44; i < n; i++) for (let c = 0; c < ch; c++, at += 4) v.setFloat32(at, data[c][i], true);
  let s = '';
  for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(s);
}

/** Watches the main thread: the longest gap between 5 ms ticks since the last reset. */
function stallWatch() {
  let last = performance.now();
  let worst = 0;
  const id = setInterval(() => {
    const t = performance.now();
    worst = Math.max(worst, t - last);
    last = t;
  }, 5);
  return {
    reset: () => {
      last = performance.now();
      worst = 0;
    },
    worst: () => Math.max(worst, performance.now() - last),
    stop: () => clearInterval(id),
  };
}

/**
 * What the page does with large native stretch answers: for each case a
 * loop is loaded and played at a changed tempo; the answer (a float WAV as
 * the native job writes) is dispatched as soon as the request is out. Times:
 * press → request sent, answer → "previewPlay", and the longest main-thread
 * stall in each stretch.
 */
export async function runAnswers(cases: { seconds: number; ratio: number }[]) {
  const results = [];
  for (const { seconds, ratio } of cases) {
    localStorage.clear();
    const loop = renderGroove(rockBeat(120, seconds / 2, { hats: 16 }), { sampleRate: 44100, duration: seconds, channels: 2, noise: 0.002, seed: 11 });
    const fake = installFakeBackend();
    const wb = await mountWorkbench({ loadRequest: { id: -1, name: 'bench', data: encodeWav(loop).buffer, bpm: 120 } });
    await analysed(wb.root);
    const out = createAudioBuffer(2, Math.round(loop.length / ratio), 44100);
    for (let c = 0; c < 2; c++) out.getChannelData(c).set(loop.getChannelData(c).subarray(0, Math.min(out.length, loop.length)));
    const answer = floatWavBase64(out);
    let tAnswer = 0;
    const watch = stallWatch();
    let requestStall = 0;
    fake.onStretch = (req) =>
      setTimeout(() => {
        requestStall = watch.worst();
        watch.reset();
        tAnswer = performance.now();
        answerStretch({ reqId: req.reqId, base64: answer });
      }, 0);
    const tempo = wb.root.querySelector<HTMLInputElement>('input[aria-label="audition tempo in BPM"]')!;
    tempo.focus();
    setControlValue(tempo, String(120 * ratio));
    tempo.blur();
    await new Promise((r) => setTimeout(r, 50));
    const play = await waitFor(() => Array.from(wb.root.querySelectorAll('button')).find((b) => b.textContent === '▶ Play loop'), 'play');
    watch.reset();
    const t0 = performance.now();
    play.click();
    const req = await fake.waitFor('stretchAudio', 1, 120_000);
    const done = await fake.waitFor('previewPlay', 1, 120_000);
    const answerStall = watch.worst();
    watch.stop();
    results.push({
      seconds,
      ratio,
      answerMB: answer.length / 1e6,
      requestMs: req.at - t0,
      answerToPlayMs: done.at - tAnswer,
      requestStallMs: requestStall,
      answerStallMs: answerStall,
      mixSec: (fake.sent.find((m) => m.type === 'previewBuffer')?.loopEndSec as number) ?? NaN,
    });
    wb.unmount();
    fake.uninstall();
  }
  return results;
}

export async function run(runs: number) {
  localStorage.clear();
  const seconds = 16;
  const loop = renderGroove(rockBeat(120, 8, { hats: 16 }), { sampleRate: 44100, duration: seconds, channels: 2, noise: 0.002, seed: 11 });
  const fake = installFakeBackend();
  const wb = await mountWorkbench({ loadRequest: { id: -1, name: 'bench', data: encodeWav(loop).buffer, bpm: 120 } });
  await analysed(wb.root);
  const button = (label: string) =>
    waitFor(() => Array.from(wb.root.querySelectorAll('button')).find((b) => b.textContent === label), label);
  const tempo = wb.root.querySelector<HTMLInputElement>('input[aria-label="audition tempo in BPM"]')!;
  const setTempo = async (bpm: string) => {
    tempo.focus();
    setControlValue(tempo, bpm);
    tempo.blur();
    await new Promise((r) => setTimeout(r, 30));
  };

  /** Clicks play, waits for "previewPlay", then pauses; returns the time to "previewPlay". */
  const once = async () => {
    const before = fake.sent.filter((m) => m.type === 'previewPlay').length;
    const play = await button('▶ Play loop');
    const t0 = performance.now();
    play.click();
    const msg = await fake.waitFor('previewPlay', before + 1, 60_000);
    const ms = msg.at - t0;
    (await button('⏸ Pause')).click();
    await fake.waitFor('previewStop', fake.sent.filter((m) => m.type === 'previewStop').length);
    await new Promise((r) => setTimeout(r, 50));
    return ms;
  };

  const unity: number[] = [];
  const firstUnity = await once(); // includes creating the audio context
  for (let i = 0; i < runs; i++) unity.push(await once());

  // Ratio 1.25 with the native answer at once: request out, answer decoded, mix built.
  const stretched = createAudioBuffer(2, Math.round(loop.length / 1.25), 44100);
  stretched.getChannelData(0).set(loop.getChannelData(0).subarray(0, stretched.length));
  stretched.getChannelData(1).set(loop.getChannelData(1).subarray(0, stretched.length));
  const answer = floatWavBase64(stretched);
  fake.onStretch = (req) => setTimeout(() => answerStretch({ reqId: req.reqId, base64: answer }), 0);
  await setTempo('150');
  const nativeFirst = await once();
  const cached: number[] = [];
  for (let i = 0; i < runs; i++) cached.push(await once());

  // Each new ratio with an error answer: the page's own stretch.
  fake.onStretch = (req) => setTimeout(() => answerStretch({ reqId: req.reqId, error: 'bad request' }), 0);
  const local: number[] = [];
  for (let i = 0; i < Math.min(runs, 6); i++) {
    await setTempo(String(150.1 + i / 10));
    local.push(await once());
  }
  wb.unmount();
  fake.uninstall();
  // The machine's pace: one plain pass scaling the loop's samples.
  const plain: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    for (let c = 0; c < 2; c++) {
      const d = loop.getChannelData(c);
      const x = new Float32Array(d.length);
      for (let j = 0; j < d.length; j++) x[j] = d[j] * 0.5;
    }
    plain.push(performance.now() - t0);
  }
  return { seconds, firstUnity, unity, nativeFirst, cached, local, plain, answerMB: answer.length / 1e6 };
}

/**
 * Where the page's time goes with a large answer, step by step: a 60 s
 * stereo take stretched at 0.5 (a 120 s float WAV answer, as the native job
 * writes it), read back, mixed and written as the 16-bit "previewBuffer"
 * file; each step at once and in slices (total and longest stall), and the
 * JSON text the bridge makes of the message.
 */
export async function runSteps(seconds = 60, ratio = 0.5) {
  const { base64ToAudioBuffer, wavToBase64 } = await import('../page/src/bridge');
  const { readWavPaced, wavToBase64Paced } = await import('../page/src/audition/nativeLink');
  const { nativeMix } = await import('../page/src/audition/auditionPlayer');
  const { mixLayers } = await import('../page/engine');
  const loop = renderGroove(rockBeat(120, seconds / 2, { hats: 16 }), { sampleRate: 44100, duration: seconds, channels: 2, noise: 0.002, seed: 11 });
  const out = createAudioBuffer(2, Math.round(loop.length / ratio), 44100);
  for (let c = 0; c < 2; c++) {
    out.getChannelData(c).set(loop.getChannelData(c));
    out.getChannelData(c).set(loop.getChannelData(c), loop.length);
  }
  const answer = floatWavBase64(out);
  const watch = stallWatch();
  const time = async <T>(fn: () => T | Promise<T>) => {
    await new Promise((r) => setTimeout(r, 50));
    watch.reset();
    const t0 = performance.now();
    const value = await fn();
    return { value, ms: performance.now() - t0, stallMs: watch.worst() };
  };
  const readAtOnce = await time(() => base64ToAudioBuffer(answer));
  const readSliced = await time(() => readWavPaced(answer));
  const stretched = readSliced.value!;
  const mixCopy = await time(() => mixLayers([{ buffer: stretched, gain: 1 }], 1)!);
  const mixShared = await time(() => nativeMix([{ buffer: stretched, gain: 1 }], 1));
  const writeAtOnce = await time(() => wavToBase64(mixCopy.value));
  const writeSliced = await time(() => wavToBase64Paced(mixShared.value));
  const message = await time(() => JSON.stringify({ eventId: 'ksToNative', payload: { type: 'previewBuffer', base64: writeSliced.value, loopEndSec: 120 } }));
  watch.stop();
  const row = (r: { ms: number; stallMs: number }) => ({ ms: r.ms, stallMs: r.stallMs });
  return {
    answerMB: answer.length / 1e6,
    mixMB: writeSliced.value.length / 1e6,
    same: writeAtOnce.value === writeSliced.value,
    steps: {
      'read the answer, at once': row(readAtOnce),
      'read the answer, in slices': row(readSliced),
      'mix (a copy, mixLayers)': row(mixCopy),
      'mix (unity: the loop itself)': row(mixShared),
      'write the mix, at once': row(writeAtOnce),
      'write the mix, in slices': row(writeSliced),
      'JSON text of the message': row(message),
    },
  };
}
