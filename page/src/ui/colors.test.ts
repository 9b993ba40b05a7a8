import { describe, expect, it } from 'vitest';
import { deviationColor, heatColor } from './colors';

describe('heatColor', () => {
  it.each([
    [0, 'rgb(224,83,59)'],
    [-3, 'rgb(224,83,59)'],
    [0.34, 'rgb(224,164,59)'],
    [0.64, 'rgb(111,178,59)'],
    [1, 'rgb(59,160,224)'],
    [7, 'rgb(59,160,224)'],
    [0.49, 'rgb(168,171,59)'], // halfway between the middle stops: 167.5 rounds up
  ])('%s → %s', (v, c) => expect(heatColor(v)).toBe(c));
});

describe('deviationColor', () => {
  it('maps early, on-grid and late hits to red, gold and green ends', () => {
    expect(deviationColor(-30)).toBe(heatColor(0));
    expect(deviationColor(-99)).toBe(heatColor(0));
    expect(deviationColor(0)).toBe('rgb(224,164,59)');
    expect(deviationColor(30)).toBe(heatColor(0.68));
  });
});
