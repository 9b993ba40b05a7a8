import { describe, expect, it } from 'vitest';
import { faderLevelAt, formatMixDb, parseMixLevels } from './mixLevels';

describe('parseMixLevels', () => {
  it.each([
    ['all three in range', { loop: 0, midi: 1.5, master: 0.7 }, { loop: 0, midi: 1.5, master: 0.7 }],
    ['one out of range rejects all', { loop: 2, midi: 1, master: 1 }, null],
    ['a negative level', { loop: 1, midi: -0.1, master: 1 }, null],
    ['a missing field', { loop: 1, midi: 1 }, null],
    ['a number as text', { loop: '1', midi: 1, master: 1 }, null],
    ['not a record', 1, null],
    ['nothing stored', null, null],
    ['a list', [1, 1, 1], null],
  ])('%s', (_, stored, expected) => {
    expect(parseMixLevels(stored)).toEqual(expected);
  });
});

describe('formatMixDb', () => {
  it.each([
    [1.5, '+3.5 dB'],
    [1, '0.0 dB'],
    [0.5, '-6.0 dB'],
    [0.001, '−∞ dB'],
    [0, '−∞ dB'],
    [0.0011, '-59.2 dB'],
    [0.9995, '0.0 dB'],
  ])('%d reads %s', (level, text) => {
    expect(formatMixDb(level)).toBe(text);
  });
});

describe('faderLevelAt', () => {
  it.each([
    ['left end', 10, 0],
    ['right end', 110, 1.5],
    ['two thirds', 10 + 200 / 3, 1],
    ['past the right end', 500, 1.5],
    ['left of the slot', -30, 0],
  ])('%s', (_, x, level) => {
    expect(faderLevelAt(x, 10, 100)).toBeCloseTo(level, 9);
  });
});
