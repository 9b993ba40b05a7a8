import { describe, expect, it } from 'vitest';
import { sameHitIds } from './hitOrder';

describe('sameHitIds', () => {
  const base = [{ srcIdx: 0 }, { srcIdx: 1, addedId: undefined }, { addedId: 4 }];
  it.each([
    ['new objects with the same ids', [{ srcIdx: 0 }, { srcIdx: 1, addedId: undefined }, { addedId: 4 }], true],
    ['two hits swapped by a move', [{ srcIdx: 1, addedId: undefined }, { srcIdx: 0 }, { addedId: 4 }], false],
    ['an added note in place of a detected hit', [{ srcIdx: 0 }, { srcIdx: 1, addedId: 5 }, { addedId: 4 }], false],
    ['a hit fewer', [{ srcIdx: 0 }, { srcIdx: 1, addedId: undefined }], false],
  ])('%s', (_name, other, same) => {
    expect(sameHitIds(base, other)).toBe(same);
  });
});
