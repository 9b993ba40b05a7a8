import { afterEach, describe, expect, it, vi } from 'vitest';
import { analyzeGroove } from './analysis';
import { PlainAudioBuffer } from './buffer';
import { decodeAudio, decodeAudioQuiet, decodeWith, silenceNonFinite, type AudioDecoder } from './decode';
import { renderGroove, rockBeat } from './testing';

const BUF = { tag: 'decoded' } as unknown as AudioBuffer;
const bytes = () => new Uint8Array([1, 2, 3, 4]).buffer;

type Call = (data: ArrayBuffer, ok?: ((b: AudioBuffer) => void) | null, err?: ((e: DOMException) => void) | null) => Promise<AudioBuffer> | void;
const decoder = (fn: Call): AudioDecoder => ({ decodeAudioData: fn });

describe('decodeWith', () => {
  it.each<[string, Call, 'ok' | 'fail']>([
    ['a callback-only decoder that succeeds', (_d, ok) => void setTimeout(() => ok!(BUF)), 'ok'],
    ['a callback-only decoder that fails', (_d, _ok, err) => void setTimeout(() => err!(new DOMException('bad'))), 'fail'],
    ['a promise-only decoder', () => Promise.resolve(BUF), 'ok'],
    ['a rejecting promise-only decoder', () => Promise.reject(new Error('bad')), 'fail'],
    ['a decoder that throws', () => { throw new TypeError('detached'); }, 'fail'],
  ])('settles with %s', async (_what, fn, outcome) => {
    const p = decodeWith(decoder(fn), bytes());
    if (outcome === 'ok') await expect(p).resolves.toBe(BUF);
    else await expect(p).rejects.toBeTruthy();
  });

  it('takes whichever of callback and promise settles first', async () => {
    const early = decoder((_d, ok) => {
      ok!(BUF);
      return new Promise((_r, reject) => setTimeout(() => reject(new Error('late')), 5));
    });
    await expect(decodeWith(early, bytes())).resolves.toBe(BUF);
    const promiseFirst = decoder((_d, _ok, err) => {
      setTimeout(() => err!(new DOMException('late')), 5);
      return Promise.resolve(BUF);
    });
    await expect(decodeWith(promiseFirst, bytes())).resolves.toBe(BUF);
  });

  it('fails with an error even when the decoder reports none', async () => {
    const silent = decoder((_d, _ok, err) => void err!(undefined as unknown as DOMException));
    await expect(decodeWith(silent, bytes())).rejects.toBeInstanceOf(Error);
  });
});

describe('decodeAudio without a browser', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('fails clearly where there is no audio decoder', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(decodeAudio(new Uint8Array(4))).rejects.toThrow('no audio decoder');
    expect(warn).toHaveBeenCalledTimes(1);
    await expect(decodeAudioQuiet(new Uint8Array(4))).rejects.toThrow('no audio decoder');
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('retries on a live context, closes it and hands it a fresh copy', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const seen: ArrayBuffer[] = [];
    const closed: number[] = [];
    vi.stubGlobal(
      'OfflineAudioContext',
      class {
        decodeAudioData(data: ArrayBuffer) {
          seen.push(data);
          return Promise.reject(new Error('offline refused'));
        }
      },
    );
    vi.stubGlobal(
      'AudioContext',
      class {
        decodeAudioData(data: ArrayBuffer) {
          seen.push(data);
          return Promise.resolve(BUF);
        }
        close() {
          closed.push(1);
          return Promise.resolve();
        }
      },
    );
    const input = new Uint8Array([9, 8, 7, 6, 5]);
    await expect(decodeAudio(input.subarray(1, 4))).resolves.toBe(BUF);
    expect(warn).toHaveBeenCalledWith('offline decode failed, retrying on AudioContext:', expect.any(Error));
    expect(closed).toEqual([1]);
    expect(seen.map((b) => Array.from(new Uint8Array(b)))).toEqual([[8, 7, 6], [8, 7, 6]]);
    expect(seen[0]).not.toBe(seen[1]);
    expect(seen[0]).not.toBe(input.buffer);
  });
});

describe('silenceNonFinite', () => {
  it('zeroes NaN and infinities and leaves every finite sample exactly as it was', () => {
    const b = new PlainAudioBuffer({ numberOfChannels: 2, length: 8, sampleRate: 44100 });
    const finite = [0.5, -0, 1e30, -3.4028234663852886e38, 1.401298464324817e-45, -1, 0.25, 2];
    b.getChannelData(0).set(finite);
    b.getChannelData(1).set([NaN, 0.125, Infinity, -Infinity, -0.5, NaN, 1e-40, -Infinity]);
    expect(silenceNonFinite(b)).toBe(b);
    const want0 = Float32Array.from(finite);
    const want1 = Float32Array.from([0, 0.125, 0, 0, -0.5, 0, 1e-40, 0]);
    [want0, want1].forEach((want, c) => {
      const got = b.getChannelData(c);
      for (let i = 0; i < want.length; i++) expect(Object.is(got[i], want[i]), `channel ${c} sample ${i}`).toBe(true);
    });
  });
});

describe('decoded audio with samples that are not numbers', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('analyses as if those samples were silent, on both decoding paths', async () => {
    const clean = renderGroove(rockBeat(120, 2), { sampleRate: 44100, duration: 4, channels: 2, noise: 0.002, seed: 5 });
    const spoilt = new PlainAudioBuffer({ numberOfChannels: 2, length: clean.length, sampleRate: 44100 });
    for (let c = 0; c < 2; c++) spoilt.getChannelData(c).set(clean.getChannelData(c));
    spoilt.getChannelData(0)[1000] = NaN;
    spoilt.getChannelData(1)[50000] = Infinity;
    clean.getChannelData(0)[1000] = 0;
    clean.getChannelData(1)[50000] = 0;
    const want = analyzeGroove(clean, 120, 4);
    expect(want.onsets.length).toBeGreaterThan(10);

    const fresh = () => {
      const copy = new PlainAudioBuffer({ numberOfChannels: 2, length: spoilt.length, sampleRate: 44100 });
      for (let c = 0; c < 2; c++) copy.getChannelData(c).set(spoilt.getChannelData(c));
      return copy as unknown as AudioBuffer;
    };
    vi.stubGlobal(
      'OfflineAudioContext',
      class {
        decodeAudioData() {
          return Promise.resolve(fresh());
        }
      },
    );
    for (const decode of [decodeAudio, decodeAudioQuiet]) {
      const got = analyzeGroove(await decode(new Uint8Array(4)), 120, 4);
      expect(got.onsets).toEqual(want.onsets);
      expect(got.bpm).toBe(want.bpm);
    }
  }, 60000);
});
