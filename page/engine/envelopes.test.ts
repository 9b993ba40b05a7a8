import { describe, expect, it } from 'vitest';
import { bandEnvelopes } from './envelopes';
import { biquadCoefficients, doubleHighPass, doubleLowPass, onePoleLowPass } from './filters';
import { frameCount, frameRms } from './frames';
import { mixToMono, MonoMix } from './mono';
import { overviewOfMono } from './overview';
import { renderGroove, rockBeat } from './testing';

/** The envelopes the plain way: whole filtered signals, then frameRms. */
function plainEnvelopes(mono: Float32Array, sr: number) {
  const f = frameCount(mono.length);
  const lp150 = onePoleLowPass(mono, sr, 150);
  const lp4000 = onePoleLowPass(mono, sr, 4000);
  const mid = lp4000.map((v, i) => v - lp150[i]);
  const high = mono.map((v, i) => v - lp4000[i]);
  const kick = doubleLowPass(mono, 120, sr);
  const hat = doubleHighPass(mono, 6000, sr);
  const env = (sig: Float32Array) => Float64Array.from({ length: f }, (_, k) => frameRms(sig, k));
  return { low: env(lp150), mid: env(mid), high: env(high), kick: env(kick), hat: env(hat) };
}

describe('bandEnvelopes', () => {
  it.each([8000, 22050, 44100, 48000, 96000])('can reuse b0·x products at %d Hz: b1 = ±2·b0 and b2 = b0 exactly', (sr) => {
    const lp = biquadCoefficients('lp', 120, sr);
    const hp = biquadCoefficients('hp', Math.min(6000, sr / 2.1), sr);
    expect([lp.b1, lp.b2]).toEqual([2 * lp.b0, lp.b0]);
    expect([hp.b1, hp.b2]).toEqual([-2 * hp.b0, hp.b0]);
  });

  const groove = rockBeat(120, 1, { hats: 16 });
  it.each([
    ['stereo 44.1 kHz', 44100, 2, 2.2],
    ['mono 48 kHz', 48000, 1, 2.1],
    ['three channels 22.05 kHz', 22050, 3, 0.7],
  ])('equals the plain filters and frame sums exactly: %s', (_, sr, channels, duration) => {
    const buffer = renderGroove(groove, { sampleRate: sr, channels, duration, noise: 0.01 });
    const mono = mixToMono(buffer);
    const got = bandEnvelopes(new MonoMix(buffer), sr, frameCount(mono.length), 720);
    const want = plainEnvelopes(mono, sr);
    expect(got.low).toEqual(want.low);
    expect(got.mid).toEqual(want.mid);
    expect(got.high).toEqual(want.high);
    expect(got.kick).toEqual(want.kick);
    expect(got.hat).toEqual(want.hat);
    expect(got.overview).toEqual(overviewOfMono(mono, sr, 720));
  });

  it.each([1, 100, 256, 300, 511, 512, 767, 768, 1000, 1280])('handles %d samples', (n) => {
    const buffer = renderGroove([{ time: 0, voice: 'mid' }], { duration: n / 44100, noise: 0.05 });
    const mono = mixToMono(buffer);
    const frames = frameCount(n);
    const got = bandEnvelopes(new MonoMix(buffer), 44100, frames, n >= 720 ? 720 : 0);
    const want = plainEnvelopes(mono, 44100);
    expect(got.low).toEqual(want.low);
    expect(got.hat).toEqual(want.hat);
    expect(got.kick).toEqual(want.kick);
    if (n >= 720) expect(got.overview).toEqual(overviewOfMono(mono, 44100, 720));
    else expect(got.overview).toBeNull();
  });
});
