import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LoadRequest } from '../shell/records';
import { extractFromLibrary } from './extract';

function handoff() {
  const calls: string[] = [];
  const loads: LoadRequest[] = [];
  let k = 0;
  return {
    calls,
    loads,
    showExtractor: () => calls.push('extractor'),
    setBusy: (b: boolean) => calls.push(`busy ${b}`),
    dropCaptureTake: () => calls.push('drop take'),
    nextLibraryLoad: () => ++k,
    load: (r: LoadRequest) => {
      calls.push('load');
      loads.push(r);
    },
  };
}

const bytes = new Uint8Array([82, 73, 70, 70]).buffer;
const ok = vi.fn(async (_path: string) => new Response(bytes));

afterEach(() => vi.restoreAllMocks());

describe('extractFromLibrary', () => {
  it('loads under the title or file name, with the tempo or null, counting library loads', async () => {
    const h = handoff();
    await extractFromLibrary({ id: 7, type: 'audio', title: 'Greasy Pocket', filename: 'greasy.wav', bpm: 102 }, h, ok);
    await extractFromLibrary({ id: 8, type: 'audio', filename: 'loose-ends-84.wav' }, h, ok);
    expect(ok).toHaveBeenCalledWith('corvelapi/assets/7/preview-audio');
    expect(h.loads.map(({ id, name, bpm }) => ({ id, name, bpm }))).toEqual([
      { id: 1_000_001, name: 'Greasy Pocket', bpm: 102 },
      { id: 1_000_002, name: 'loose-ends-84.wav', bpm: null },
    ]);
    expect(new Uint8Array(h.loads[0].data as ArrayBuffer)).toEqual(new Uint8Array(bytes));
    expect(h.calls.slice(0, 5)).toEqual(['extractor', 'busy true', 'drop take', 'load', 'busy false']);
  });

  it.each([
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an error status', async () => new Response('{"error":"x"}', { status: 404 })],
  ])('on %s logs the console line and loads nothing', async (_what, fetchImpl) => {
    const h = handoff();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await extractFromLibrary({ id: 9, type: 'audio', filename: 'x.wav' }, h, fetchImpl);
    expect(h.loads).toEqual([]);
    expect(h.calls).toEqual(['extractor', 'busy true', 'busy false']);
    expect(log).toHaveBeenCalledWith('corvel extract failed:', expect.anything());
  });
});
