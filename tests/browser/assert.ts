// Small assertions for the in-page tests; each throws an Error with a plain message.

export function assert(cond: unknown, message = 'assertion failed'): asserts cond {
  if (!cond) throw new Error(message);
}

export function assertEqual<T>(actual: T, expected: T, what = 'value'): void {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export function assertClose(actual: number, expected: number, tolerance: number, what = 'value'): void {
  if (!(Math.abs(actual - expected) <= tolerance)) {
    throw new Error(`${what}: expected ${expected} ± ${tolerance}, got ${actual}`);
  }
}

/** Awaits the promise and returns what it rejected with; throws when it resolves. */
export async function rejection(work: Promise<unknown>, what = 'promise'): Promise<unknown> {
  try {
    await work;
  } catch (err) {
    return err;
  }
  throw new Error(`${what}: expected a rejection, but it resolved`);
}
