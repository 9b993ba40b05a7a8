// Long work on the page gives way now and then: after a few milliseconds of
// work the next slice waits for a task of its own, so the page draws (the
// meters, the progress) and answers input in between.
import type { Pause } from '../bridge';

/** Work time between turns, well inside one display frame. */
export const TURN_BUDGET_MS = 8;

/** A fresh task: a message through a channel, which no timer clamp delays. */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * A pause for one long job: it lets the job go on at once until the budget
 * is spent since the last turn, then waits for a fresh task. The first pause
 * always gives way, so the job starts apart from whatever work came before.
 */
export function createPacer(budgetMs = TURN_BUDGET_MS, clock: () => number = () => performance.now(), turn: () => Promise<void> = nextTask): Pause {
  let since = -Infinity;
  return async () => {
    if (clock() - since < budgetMs) return;
    await turn();
    since = clock();
  };
}
