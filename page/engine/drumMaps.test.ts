import { describe, expect, it } from 'vitest';
import { DRUM_MAPS, findDrumMap } from './drumMaps';

describe('DRUM_MAPS', () => {
  it('holds the eight samplers in menu order with their notes', () => {
    expect(DRUM_MAPS.map((m) => [m.id, m.notes.low, m.notes.mid, m.notes.high])).toEqual([
      ['gm', 36, 38, 42],
      ['toontrack', 36, 38, 42],
      ['bfd', 24, 26, 30],
      ['kvz', 36, 38, 42],
      ['ad2', 36, 38, 49],
      ['grooveagent', 36, 38, 42],
      ['template', 37, 37, 37],
      ['agr', 36, 36, 36],
    ]);
  });

  it('names the lanes after the drums, or after the shared note', () => {
    expect(findDrumMap('bfd')?.laneNames).toEqual({ low: 'KICK', mid: 'SNARE', high: 'HAT' });
    expect(findDrumMap('template')?.laneNames).toEqual({ low: 'STICK', mid: 'STICK', high: 'STICK' });
    expect(findDrumMap('agr')?.laneNames).toEqual({ low: 'GROOVE', mid: 'GROOVE', high: 'GROOVE' });
    expect(findDrumMap('gm')?.hint).toBe('GM channel 10 · kick 36 / snare 38 / closed hat 42 · unquantized');
    expect(findDrumMap('ad2')?.label).toBe('Addictive Drums 2 (XLN)');
  });

  it('cannot be changed by a caller', () => {
    const gm = findDrumMap('gm')!;
    expect(() => {
      (gm.notes as { low: number }).low = 1;
    }).toThrow(TypeError);
    expect(gm.notes.low).toBe(36);
  });
});

describe('findDrumMap', () => {
  it.each(DRUM_MAPS.map((m) => m.id))('finds %s', (id) => {
    expect(findDrumMap(id)?.id).toBe(id);
  });

  it.each(['', 'GM', 'wav-loop', 'constructor', ' gm'])('finds nothing for %j', (id) => {
    expect(findDrumMap(id)).toBeUndefined();
  });
});
