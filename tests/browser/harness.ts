// In-page side of the browser test runner: imports one test module at a time
// and runs each exported function as a test, with a time limit per test
// (20 s, or the function's own `timeoutMs` property for a test that must
// wait for something slow, such as the production build of the page).

export interface TestResult {
  name: string;
  ok: boolean;
  ms: number;
  error?: string;
}

const TEST_TIMEOUT_MS = 20_000;

function describeError(err: unknown): string {
  if (err instanceof Error) return err.stack && err.stack.includes(err.message) ? err.stack : `${err.name}: ${err.message}`;
  return String(err);
}

function withTimeout<T>(work: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

async function runModule(path: string): Promise<TestResult[]> {
  let mod: Record<string, unknown>;
  try {
    mod = await import(/* @vite-ignore */ path);
  } catch (err) {
    return [{ name: '(import)', ok: false, ms: 0, error: describeError(err) }];
  }
  const results: TestResult[] = [];
  for (const [name, fn] of Object.entries(mod)) {
    if (typeof fn !== 'function') continue;
    const t0 = performance.now();
    try {
      const limit = (fn as { timeoutMs?: unknown }).timeoutMs;
      await withTimeout(Promise.resolve().then(() => (fn as () => unknown)()), typeof limit === 'number' ? limit : TEST_TIMEOUT_MS, name);
      results.push({ name, ok: true, ms: performance.now() - t0 });
    } catch (err) {
      results.push({ name, ok: false, ms: performance.now() - t0, error: describeError(err) });
    }
  }
  if (results.length === 0) results.push({ name: '(module)', ok: false, ms: 0, error: 'exports no test functions' });
  return results;
}

(window as unknown as { __runTestModule: typeof runModule }).__runTestModule = runModule;
(window as unknown as { __harnessReady: boolean }).__harnessReady = true;
