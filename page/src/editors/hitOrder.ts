// Which hit is which while the analysis is recomputed under a drag: edits
// re-sort hits by time, so a position in the list names different hits from
// one move to the next, while a detected hit's source index and an added
// note's id do not change.
import type { Hit } from '../../engine';

type HitId = Pick<Hit, 'srcIdx' | 'addedId'>;

const isSrc = (i: number | undefined): i is number => typeof i === 'number' && Number.isInteger(i) && i >= 0;
const isAdded = (id: number | null | undefined): id is number => typeof id === 'number';

/**
 * The position in `hits` of the hit that `was` names: the same added note or
 * the same detected hit. A hit with neither id is only known by its position
 * `at`. −1 when it is gone.
 */
export function indexOfSameHit(hits: readonly HitId[], was: HitId, at: number): number {
  if (isAdded(was.addedId)) return hits.findIndex((h) => h.addedId === was.addedId);
  if (isSrc(was.srcIdx)) {
    // Detected hits mostly keep their place: look there first.
    if (hits[at] && hits[at].srcIdx === was.srcIdx && !isAdded(hits[at].addedId)) return at;
    return hits.findIndex((h) => h.srcIdx === was.srcIdx && !isAdded(h.addedId));
  }
  return at < hits.length ? at : -1;
}

/**
 * Positions of `hits` in the order their drawings keep in the page: detected
 * hits by source index, then added notes by id, then hits without either by
 * position. Drawn in this order, a hit that passes another in time changes
 * attributes only, and the page moves no element.
 */
export function drawingOrder(hits: readonly HitId[]): number[] {
  const rank = (h: HitId, i: number): [number, number] =>
    isAdded(h.addedId) ? [1, h.addedId] : isSrc(h.srcIdx) ? [0, h.srcIdx] : [2, i];
  const ranked = hits.map((h, i) => ({ i, r: rank(h, i) }));
  let sorted = true;
  for (let k = 1; k < ranked.length && sorted; k++) {
    const a = ranked[k - 1].r;
    const b = ranked[k].r;
    sorted = a[0] < b[0] || (a[0] === b[0] && a[1] <= b[1]);
  }
  if (!sorted) ranked.sort((a, b) => a.r[0] - b.r[0] || a.r[1] - b.r[1] || a.i - b.i);
  return ranked.map((x) => x.i);
}

/** Whether every position holds the same hit identity in both lists, so their render keys and drawing order agree. */
export function sameHitIds(a: readonly HitId[], b: readonly HitId[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].srcIdx !== b[i].srcIdx || a[i].addedId !== b[i].addedId) return false;
  return true;
}
