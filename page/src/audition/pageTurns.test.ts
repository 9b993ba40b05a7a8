import { describe, expect, it } from 'vitest';
import { createPacer, nextTask } from './pageTurns';

describe('createPacer', () => {
  it('gives way at the first pause, then only once the budget is spent since the last turn', async () => {
    let now = 100;
    let turns = 0;
    const pause = createPacer(8, () => now, async () => void turns++);
    await pause();
    expect(turns).toBe(1);
    now += 7.9;
    await pause();
    expect(turns).toBe(1);
    now += 0.2;
    await pause();
    expect(turns).toBe(2);
    await pause();
    expect(turns).toBe(2);
  });

  it('lets timers run between the slices of a long job', async () => {
    let ticks = 0;
    const timer = setInterval(() => ticks++, 1);
    const pause = createPacer(4);
    const busy = (ms: number) => {
      const end = performance.now() + ms;
      while (performance.now() < end);
    };
    for (let i = 0; i < 10; i++) {
      busy(5);
      await pause();
    }
    clearInterval(timer);
    expect(ticks).toBeGreaterThanOrEqual(5);
  });

  it('a turn is a task of its own: promise work queued before it runs first', async () => {
    const order: string[] = [];
    const turn = nextTask().then(() => order.push('turn'));
    void Promise.resolve().then(() => order.push('microtask'));
    await turn;
    expect(order).toEqual(['microtask', 'turn']);
  });
});
