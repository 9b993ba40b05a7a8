import { describe, expect, it } from 'vitest';
import { auditionRatio, dragBpm, followsHost, hostAuditionBpm, parseTempoDraft, ratioKey, sanitizeTempoDraft, stepBpm } from './tempo';

describe('auditionRatio', () => {
  it.each([
    ['following the source', null, 100, 1],
    ['200 BPM on a 100 BPM loop', 200, 100, 2],
    ['300 BPM (a host tempo) still at most 2', 300, 100, 2],
    ['40 BPM at least 0.5', 40, 100, 0.5],
    ['125 on 100', 125, 100, 1.25],
    ['no source tempo', 120, 0, 1],
  ])('%s', (_, bpm, source, ratio) => {
    expect(auditionRatio(bpm, source)).toBe(ratio);
  });
});

describe('tempo field and steps', () => {
  it.each([
    ['300 typed on a 100 BPM loop is clamped to 200', '300', 200],
    ['10 typed is raised to 50', '10', 50],
    ['a decimal is kept to 0.1', '97.25', 97.3],
    ['zero sets nothing', '0', null],
    ['an empty draft sets nothing', '', null],
    ['a lone point sets nothing', '.', null],
  ])('%s', (_, draft, bpm) => {
    expect(parseTempoDraft(draft, 100)).toBe(bpm);
  });

  it('keeps only digits and points while typing', () => {
    expect(sanitizeTempoDraft('1a2 0.5 bpm')).toBe('120.5');
  });

  it.each([
    [100, 1, false, 101],
    [100, -1, true, 95],
    [199.5, 1, true, 200],
    [50.4, -1, false, 50],
  ] as const)('steps %d by %d (shift %s) to %d', (from, dir, shift, to) => {
    expect(stepBpm(from, dir, shift, 100)).toBe(to);
  });

  it('drags at 0.25 BPM per pixel from the tempo at the press, clamped', () => {
    expect(dragBpm(120, 10, 120)).toBe(122.5);
    expect(dragBpm(120, -1000, 120)).toBe(60);
    expect(dragBpm(120, 3, 120)).toBe(120.8);
  });

  it('takes the host tempo unclamped and marks it while within 0.05', () => {
    expect(hostAuditionBpm(300.04)).toBe(300);
    expect(followsHost(300, 300.04)).toBe(true);
    expect(followsHost(300, 300.1)).toBe(false);
    expect(followsHost(null, 120)).toBe(false);
  });

  it('keys the stretch cache by four decimals', () => {
    expect(ratioKey(1.25)).toBe('1.2500');
    expect(ratioKey(2 / 3)).toBe('0.6667');
  });
});
