import { describe, expect, it, vi } from 'vitest';
import { createAudioBuffer, type AudioLike } from '../../engine';
import { STRETCH_RESULT_EVENT, createAuditionStretcher, newRequestId, requestNativeStretch, type StretchRequest } from './stretchClient';

const loop = () => createAudioBuffer(1, 100, 1000);

function setup() {
  const events = new EventTarget();
  const sent: StretchRequest[] = [];
  const timers: { fn: () => void; ms: number; cleared: boolean }[] = [];
  const decoded = createAudioBuffer(2, 80, 1000);
  const deps = {
    send: (r: StretchRequest) => sent.push(r),
    events,
    toBase64: (b: AudioLike) => `wav:${b.length}`,
    fromBase64: (s: string) => (s === 'good' ? decoded : null),
    random: () => 0.5,
    setTimeout: (fn: () => void, ms: number) => {
      const t = { fn, ms, cleared: false };
      timers.push(t);
      return t;
    },
    clearTimeout: (t: unknown) => void ((t as { cleared: boolean }).cleared = true),
  };
  const answer = (detail: unknown) => events.dispatchEvent(new CustomEvent(STRETCH_RESULT_EVENT, { detail }));
  return { deps, sent, timers, decoded, answer };
}

describe('requestNativeStretch', () => {
  it('sends the loop as a WAV with a random base-36 id', async () => {
    const { deps, sent } = setup();
    void requestNativeStretch(loop(), 1.25, deps);
    await Promise.resolve();
    expect(sent).toEqual([{ reqId: 'i', base64: 'wav:100', ratio: 1.25 }]);
    expect(newRequestId(() => 0.123456789)).toMatch(/^[0-9a-z]{8,}$/);
  });

  it.each([
    ['a result it can read', { base64: 'good' }, 'decoded'],
    ['an error answer, at once', { error: 'bad request' }, null],
    ['an empty result', { base64: '' }, null],
    ['a result it cannot read', { base64: 'junk' }, null],
  ])('settles on %s and lets go of listener and time-out', async (_, fields, expected) => {
    const { deps, timers, decoded, answer } = setup();
    const pending = requestNativeStretch(loop(), 0.8, deps);
    answer({ reqId: 'other', base64: 'good' });
    answer(null);
    answer({ reqId: 'i', ...fields });
    expect(await pending).toBe(expected === 'decoded' ? decoded : null);
    expect(timers[0].cleared).toBe(true);
  });

  it('reads a long answer after the event, no longer timing out meanwhile, and ignores a second answer', async () => {
    const { deps, timers, answer } = setup();
    let finishRead!: (b: AudioLike | null) => void;
    const reads: string[] = [];
    deps.fromBase64 = ((s: string) => {
      reads.push(s);
      return new Promise<AudioLike | null>((r) => (finishRead = r));
    }) as never;
    const pending = requestNativeStretch(loop(), 0.8, deps);
    answer({ reqId: 'i', base64: 'long' });
    // The event returns before any reading is done; the time-out is gone.
    expect([reads, timers[0].cleared]).toEqual([[], true]);
    answer({ reqId: 'i', base64: 'again' });
    await Promise.resolve();
    const result = createAudioBuffer(2, 3, 1000);
    finishRead(result);
    expect(await pending).toBe(result);
    expect(reads).toEqual(['long']);
  });

  it('sends nothing when it times out while the request is still being written', async () => {
    const { deps, sent, timers } = setup();
    let finishWrite!: (s: string) => void;
    deps.toBase64 = (() => new Promise<string>((r) => (finishWrite = r))) as never;
    const pending = requestNativeStretch(loop(), 0.8, deps);
    timers[0].fn();
    expect(await pending).toBeNull();
    finishWrite('wav');
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([]);
  });

  it('gives nothing after 30 s without an answer, and ignores a late one', async () => {
    const { deps, timers, answer } = setup();
    const spy = vi.spyOn(deps, 'fromBase64');
    const pending = requestNativeStretch(loop(), 0.8, deps);
    expect(timers[0].ms).toBe(30_000);
    timers[0].fn();
    expect(await pending).toBeNull();
    answer({ reqId: 'i', base64: 'good' });
    expect(spy).not.toHaveBeenCalled();
  });
});

describe('stretchForAudition', () => {
  it('uses the loop itself near ratio 1, and stretches each ratio once per loop', async () => {
    const native = vi.fn(async (b: AudioLike, r: number) => (r === 1.5 ? null : createAudioBuffer(2, Math.round(b.length / r), 1000)));
    const local = vi.fn((b: AudioLike, r: number) => createAudioBuffer(2, Math.round(b.length / r) + 1, 1000));
    const s = createAuditionStretcher(native, local);
    const a = loop();
    expect(await s.stretchForAudition(a, 1.0009)).toBe(a);
    const x = await s.stretchForAudition(a, 1.25);
    expect(await s.stretchForAudition(a, 1.25004)).toBe(x);
    expect(x.length).toBe(80);
    // No native result: the page's own stretch, cached all the same.
    expect((await s.stretchForAudition(a, 1.5)).length).toBe(68);
    await s.stretchForAudition(a, 1.5);
    expect([native.mock.calls.length, local.mock.calls.length]).toEqual([2, 1]);
    // A new loop empties the cache.
    await s.stretchForAudition(loop(), 1.25);
    expect(native.mock.calls.length).toBe(3);
  });
});
