import { describe, expect, it } from 'vitest';
import { sourceAudioMessage } from './sourceReport';
import {
  BUILTIN_STARTER_LOOPS,
  MAX_SERVICE_STARTERS,
  fetchStarterLoops,
  parseStarterLoops,
  readRestorePayload,
  restoreAddress,
  restoreEdits,
  restoreLoadRequest,
  starterLoad,
} from './starters';

const service = { loops: [{ label: 'Lazy Pocket', bpm: 92, file: 'lazy pocket #1.wav', edits: { sensitivity: 0.7 } }, { label: 'Plain', bpm: 100, file: 'plain.wav' }] };

describe('starter list', () => {
  it('has four built-in loops with positive tempos', () => {
    expect(BUILTIN_STARTER_LOOPS).toHaveLength(4);
    for (const s of BUILTIN_STARTER_LOOPS) expect(s.bpm).toBeGreaterThan(0);
  });
  it('maps the service reply, encoding the file name', () => {
    expect(parseStarterLoops(service)).toEqual([
      { name: 'Lazy Pocket', bpm: 92, url: 'corvelapi/plugin/starterloops/audio/lazy%20pocket%20%231.wav', edits: { sensitivity: 0.7 } },
      { name: 'Plain', bpm: 100, url: 'corvelapi/plugin/starterloops/audio/plain.wav' },
    ]);
  });
  it('takes at most the bound of usable starters, in list order', () => {
    const loops = Array.from({ length: MAX_SERVICE_STARTERS * 3 }, (_, i) => (i % 2 ? { label: `L${i}`, bpm: 90, file: `${i}.wav` } : { label: 'broken' }));
    const list = parseStarterLoops({ loops })!;
    expect(list).toHaveLength(MAX_SERVICE_STARTERS);
    expect([list[0].name, list[list.length - 1].name]).toEqual(['L1', `L${MAX_SERVICE_STARTERS * 2 - 1}`]);
  });
  it.each([[null], [{}], [{ loops: [] }], [{ loops: 'x' }], [{ loops: [{ label: 'No file', bpm: 90 }, 3] }]])('gives null for %j', (reply) => {
    expect(parseStarterLoops(reply)).toBeNull();
  });
  it.each([
    ['a failed status', async () => new Response('{"loops":[{"label":"a","bpm":1,"file":"a.wav"}]}', { status: 502 })],
    ['a 404 with an empty body', async () => new Response(null, { status: 404 })],
    ['text that is not JSON', async () => new Response('<html>')],
    ['a network failure', async () => Promise.reject(new TypeError('offline'))],
  ])('fetches null on %s', async (_name, fetcher) => {
    expect(await fetchStarterLoops(fetcher as typeof fetch)).toBeNull();
  });
  it('hands edits with the load id in front, which an edit field cannot override', () => {
    const starter = { name: 'S', bpm: 90, url: 'u', edits: { id: 7, sensitivity: 0.4 } as never };
    const { request, restore } = starterLoad(starter, -11, new ArrayBuffer(2));
    expect(request).toMatchObject({ id: -11, name: 'S', bpm: 90 });
    expect(restore).toEqual({ id: -11, sensitivity: 0.4 });
    expect(Object.keys(restore!)[0]).toBe('id');
    expect(starterLoad({ name: 'T', bpm: 1, url: 'u' }, -1, new ArrayBuffer(0)).restore).toBeNull();
  });
});

describe('session restore', () => {
  const list = parseStarterLoops(service)!;
  it('reads the payload with defaults', () => {
    expect(readRestorePayload({ uiState: '{}', name: 'n', bpm: 0, demo: true })).toEqual({ uiState: '{}', name: 'n', bpm: 0, demo: true });
    expect(readRestorePayload({ demo: 'true', bpm: 'x' })).toEqual({ uiState: '', name: '', bpm: 0, demo: false });
    expect(readRestorePayload('nope')).toBeNull();
  });
  it.each([
    [{ demo: false, name: 'Plain' }, 'restore.wav'],
    [{ demo: true, name: 'Plain' }, 'corvelapi/plugin/starterloops/audio/plain.wav'],
    [{ demo: true, name: 'Gone' }, 'corvelapi/plugin/starterloops/audio/lazy%20pocket%20%231.wav'],
  ])('restores %j from %s', (p, url) => {
    expect(restoreAddress({ uiState: '{}', bpm: 0, ...p }, list)).toBe(url);
  });
  it('loads with a null tempo when the saved one is 0', () => {
    expect(restoreLoadRequest({ uiState: '', name: 'x', bpm: 0, demo: false }, new ArrayBuffer(1)).bpm).toBeNull();
    expect(restoreLoadRequest({ uiState: '', name: 'x', bpm: 101, demo: false }, new ArrayBuffer(1))).toMatchObject({ id: 500000, bpm: 101 });
  });
  it('parses the edits, or throws for text that is no JSON object', () => {
    expect(restoreEdits('{"sensitivity":0.3,"id":4}')).toEqual({ id: 500000, sensitivity: 0.3 });
    for (const bad of ['{', '', '[1]', 'null', '7']) expect(() => restoreEdits(bad)).toThrow();
  });
});

describe('source report', () => {
  it('names a starter without audio and sends anything else with its WAV, tempo null as 0', () => {
    expect(sourceAudioMessage({ name: 'Plain', bpm: null, wavBase64: 'UklGRg==' }, parseStarterLoops(service)!)).toEqual({ type: 'sourceAudio', demo: true, name: 'Plain', bpm: 0 });
    expect(sourceAudioMessage({ name: 'my loop.wav', bpm: 95, wavBase64: 'UklGRg==' }, BUILTIN_STARTER_LOOPS)).toEqual({
      type: 'sourceAudio',
      demo: false,
      name: 'my loop.wav',
      bpm: 95,
      wavBase64: 'UklGRg==',
    });
  });
});
