// Pooling of an asset's overview into the bars of its small waveform.

/** The largest peak in each of `bars` slices, never below 0; the peaks as they are when there are no more than bars. */
export function maxPool(peaks: readonly number[], bars: number): number[] {
  const count = peaks.length;
  if (count <= bars) return peaks.slice();
  const out: number[] = [];
  for (let i = 0; i < bars; i++) {
    const start = Math.floor((i * count) / bars);
    const end = Math.floor(((i + 1) * count) / bars);
    let top = 0;
    for (let j = start; j < end; j++) if (peaks[j] > top) top = peaks[j];
    out.push(top);
  }
  return out;
}

/** The mean of each of `bins` slices, every slice at least one value wide; the values as they are when there are no more than bins. */
export function meanPool(values: readonly number[], bins: number): number[] {
  const count = values.length;
  if (count <= bins) return values.slice();
  const out: number[] = [];
  for (let i = 0; i < bins; i++) {
    const start = Math.floor((i * count) / bins);
    const end = Math.max(start + 1, Math.floor(((i + 1) * count) / bins));
    let sum = 0;
    for (let j = start; j < end; j++) sum += values[j];
    out.push(sum / (end - start));
  }
  return out;
}
