// Opens the real page (page/plugin.html, served by the test server) in a frame
// with a fake native backend, for browser tests of the whole interface.
//
//   import { openPage } from './page-harness';
//
//   export async function startsWithReady() {
//     const page = await openPage({ query: { tour: '0' }, routes: { 'capture.wav': wavBytes } });
//     try {
//       await page.waitFor(() => page.sent('ready').length > 0, 'ready');
//       page.backend.pushStatus({ captureId: 1 });       // a "ksFromNative" push
//       await page.waitFor(() => page.text().includes('Loop length'), 'loop-length bar');
//       page.click('[data-tour="capture"]');
//       await page.saveScreenshot('header-dark');        // into KESTRIN_SHOTS_DIR
//     } finally {
//       page.close();
//     }
//   }
//
// What it sets up before any script of the page runs (through a hook the test
// server adds to plugin.html):
// - `window.__JUCE__.backend`: records every emitted event (`page.backend.emitted`,
//   and `page.sent(type?)` for "ksToNative" messages, each a JSON copy) and
//   delivers pushed events ("ksFromNative", "ksRestore", "ksStretchResult")
//   asynchronously, as the browser view does. Like the native side it answers
//   "ready" with a status push, then with "ksRestore" when `restore` is given.
//   `backend: false` leaves the page without a backend (a plain browser).
// - `fetch`: a request whose path ends with a route's key ("capture.wav",
//   "restore.wav", "corvelapi/plugin/starterloops", ...) is answered by that
//   route; the query is ignored for matching. A route is bytes, text, a
//   Response, {status, body, delay}, or a function (url, init) giving one of
//   these (or a promise of it). Unrouted requests for what only the program
//   serves ("capture.wav", "restore.wav", anything under "corvelapi/") get
//   HTTP 404 with an empty body, exactly as the app's web view answers them;
//   every other request goes to the test server (page assets, starter loops).
//   `page.fetches` lists every requested address in order.
// - console: `page.logs` records console.error and console.warn lines (text),
//   uncaught errors and unhandled rejections.
// - storage: every "corvel." key is cleared first (frames share the test
//   page's storage), then `storage` is written.
// One page at a time: opening a page closes the previous one.

export type RouteBody = ArrayBuffer | ArrayBufferView | string | Response;
export interface RouteReply {
  status?: number;
  body?: ArrayBuffer | ArrayBufferView | string;
  contentType?: string;
  /** Milliseconds before the reply arrives. */
  delay?: number;
}
export type RouteResult = RouteBody | RouteReply;
export type Route = RouteResult | ((url: URL, init?: RequestInit) => RouteResult | Promise<RouteResult>);

export interface EmittedEvent {
  event: string;
  payload: unknown;
  /** How many listeners each native event had when this was emitted. */
  listeners: Record<string, number>;
}

export interface FakeBackend {
  /** Every emitEvent call, in order (payloads as JSON copies). */
  readonly emitted: EmittedEvent[];
  /** Delivers a native event to the page's listeners, as a separate task. */
  push(event: string, payload: unknown): Promise<void>;
  /** Pushes "ksFromNative"; missing fields take the idle values. */
  pushStatus(status: Partial<{ capturing: boolean; seconds: number; hostBpm: number; captureId: number; peaks: number[] }>): Promise<void>;
  pushRestore(payload: { uiState: string; name: string; bpm: number; demo: boolean }): Promise<void>;
  /** How many listeners the page registered for an event. */
  listenerCount(event: string): number;
}

export interface OpenPageOptions {
  /** Query of the page's address. */
  query?: Record<string, string> | string;
  routes?: Record<string, Route>;
  /** "corvel." keys written before the page starts (after clearing them all). */
  storage?: Record<string, string>;
  /** false: no backend at all. */
  backend?: boolean;
  /** The browser view's initialisation data, there before the page's script runs, as in the program. */
  initialisationData?: Record<string, unknown>;
  /** Sent as "ksRestore" after the status push that answers "ready". */
  restore?: { uiState: string; name: string; bpm: number; demo: boolean };
  /** The production build of the page (as the program carries it) instead of the development page. */
  built?: boolean;
  /** Frame size in px, default the whole test page (1280 x 800). */
  width?: number;
  height?: number;
}

export interface PageHandle {
  readonly win: Window & typeof globalThis;
  readonly doc: Document;
  readonly backend: FakeBackend;
  readonly fetches: string[];
  readonly logs: string[];
  /** "ksToNative" messages, optionally only those of one type. */
  sent(type?: string): Record<string, unknown>[];
  /** The page's visible text. */
  text(): string;
  query<E extends Element = HTMLElement>(selector: string): E | null;
  /** The first element matching the selector whose text contains `text`. */
  byText<E extends Element = HTMLElement>(selector: string, text: string): E | null;
  /** Clicks at once; React applies the outcome a moment later, so wait for it with waitFor. */
  click(target: string | Element): void;
  /** Chooses an option of a select element by its value, as a user would. */
  choose(select: string | HTMLSelectElement, value: string): void;
  waitFor<T>(condition: () => T | null | undefined | false, what: string, timeoutMs?: number): Promise<T>;
  /** Screenshot of the test page (the frame fills it) into the shots folder. */
  saveScreenshot(name: string): Promise<string | null>;
  close(): void;
}

type HarnessWindow = Window & typeof globalThis & { __kestrinPageInit?: (win: Window) => void };

const PROGRAM_ONLY = [/\/capture\.wav$/, /\/restore\.wav$/, /\/corvelapi\//];
const IDLE_STATUS = { capturing: false, seconds: 0, hostBpm: 0, captureId: 0, previewPlaying: false, previewEnded: 0 };

let current: PageHandle | null = null;

function delay(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

function toQuery(query: OpenPageOptions['query']): string {
  if (!query) return '';
  if (typeof query === 'string') return query.startsWith('?') || query === '' ? query : `?${query}`;
  const s = new URLSearchParams(query).toString();
  return s ? `?${s}` : '';
}

function clone(v: unknown): unknown {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

function isReply(v: unknown): v is RouteReply {
  return typeof v === 'object' && v !== null && !(v instanceof ArrayBuffer) && !ArrayBuffer.isView(v) && !(v instanceof Response) && ('status' in v || 'body' in v || 'delay' in v);
}

async function answer(win: Window & typeof globalThis, route: Route, url: URL, init?: RequestInit): Promise<Response> {
  const result = typeof route === 'function' ? await route(url, init) : route;
  if (result instanceof Response) return result;
  const reply: RouteReply = isReply(result) ? result : { body: result as RouteReply['body'] };
  if (reply.delay) await delay(reply.delay);
  const body = reply.body;
  const bytes = typeof body === 'string' ? body : body instanceof ArrayBuffer ? body.slice(0) : body ? new Uint8Array(body.buffer, body.byteOffset, body.byteLength).slice() : null;
  const headers = reply.contentType ? { 'Content-Type': reply.contentType } : undefined;
  // Built in the frame's realm, as its own fetch would.
  return new win.Response(bytes as BodyInit | null, { status: reply.status ?? 200, headers });
}

function findRoute(routes: Record<string, Route>, url: URL): Route | undefined {
  const path = decodeURIComponent(url.pathname);
  let best: string | undefined;
  for (const key of Object.keys(routes)) {
    const k = key.replace(/^\/+/, '');
    if (path.endsWith(`/${k}`) && (!best || k.length > best.length)) best = key;
  }
  return best === undefined ? undefined : routes[best];
}

function clearCorvelKeys(): void {
  try {
    for (let i = localStorage.length - 1; i >= 0; i--) {
      const key = localStorage.key(i);
      if (key && key.startsWith('corvel.')) localStorage.removeItem(key);
    }
  } catch {
    // no storage: nothing to clear
  }
}

export async function openPage(options: OpenPageOptions = {}): Promise<PageHandle> {
  current?.close();
  clearCorvelKeys();
  for (const [k, v] of Object.entries(options.storage ?? {})) localStorage.setItem(k, v);

  const routes = options.routes ?? {};
  const emitted: EmittedEvent[] = [];
  const fetches: string[] = [];
  const logs: string[] = [];
  const listeners = new Map<string, ((payload: unknown) => void)[]>();
  let frameWin: (Window & typeof globalThis) | null = null;

  const push = async (event: string, payload: unknown) => {
    await delay(0);
    for (const fn of listeners.get(event) ?? []) fn(clone(payload));
    await delay(0);
  };
  const backend: FakeBackend = {
    emitted,
    push,
    pushStatus: (status) => push('ksFromNative', { ...IDLE_STATUS, ...status }),
    pushRestore: (payload) => push('ksRestore', payload),
    listenerCount: (event) => listeners.get(event)?.length ?? 0,
  };

  const install = (win: Window) => {
    const w = win as Window & typeof globalThis;
    frameWin = w;
    if (options.backend !== false) {
      (w as unknown as { __JUCE__: unknown }).__JUCE__ = {
        ...(options.initialisationData ? { initialisationData: options.initialisationData } : {}),
        backend: {
          emitEvent(event: string, payload: unknown) {
            const counts: Record<string, number> = {};
            for (const [name, list] of listeners) counts[name] = list.length;
            emitted.push({ event, payload: clone(payload), listeners: counts });
            const type = (payload as { type?: unknown } | null)?.type;
            if (event === 'ksToNative' && type === 'ready') {
              void (async () => {
                await backend.pushStatus({});
                if (options.restore) await backend.pushRestore(options.restore);
              })();
            }
          },
          addEventListener(event: string, fn: (payload: unknown) => void) {
            const list = listeners.get(event) ?? [];
            list.push(fn);
            listeners.set(event, list);
            return [event, list.length];
          },
          removeEventListener() {},
        },
      };
    }
    const realFetch = w.fetch.bind(w);
    w.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      const raw = typeof input === 'string' ? input : 'href' in input ? input.href : input.url;
      const url = new URL(raw, w.location.href);
      fetches.push(url.pathname.replace(/^.*\/(page|__built)\//, '') + url.search);
      const route = findRoute(routes, url);
      if (route !== undefined) return answer(w, route, url, init);
      if (url.origin === w.location.origin && PROGRAM_ONLY.some((re) => re.test(url.pathname))) {
        return new w.Response(null, { status: 404 });
      }
      return realFetch(input, init);
    }) as typeof fetch;
    w.addEventListener('error', (e) => logs.push(`page error: ${e.message}`));
    w.addEventListener('unhandledrejection', (e) => logs.push(`unhandled rejection: ${String(e.reason)}`));
    for (const level of ['error', 'warn'] as const) {
      const real = w.console[level].bind(w.console);
      w.console[level] = (...args: unknown[]) => {
        logs.push(args.map((a) => (a instanceof Error ? `${a.name}: ${a.message}` : typeof a === 'string' ? a : String(a))).join(' '));
        real(...args);
      };
    }
  };

  const host = window as HarnessWindow;
  host.__kestrinPageInit = install;
  const frame = document.createElement('iframe');
  frame.style.cssText = `position:fixed;left:0;top:0;border:0;background:#fff;width:${options.width ? `${options.width}px` : '100%'};height:${options.height ? `${options.height}px` : '100%'};`;
  const loaded = new Promise<void>((resolve) => frame.addEventListener('load', () => resolve(), { once: true }));
  frame.src = `${options.built ? '/__built/plugin.html' : '/page/plugin.html'}${toQuery(options.query)}`;
  document.body.appendChild(frame);
  await loaded;
  if (!frameWin) throw new Error('the page did not run the harness hook (is it served by the test runner?)');
  const win = frameWin as Window & typeof globalThis;

  const query = <E extends Element = HTMLElement>(selector: string) => win.document.querySelector<E>(selector) as E | null;
  const handle: PageHandle = {
    win,
    doc: win.document,
    backend,
    fetches,
    logs,
    sent: (type) =>
      emitted
        .filter((e) => e.event === 'ksToNative')
        .map((e) => e.payload as Record<string, unknown>)
        .filter((m) => type === undefined || m?.type === type),
    text: () => win.document.body.innerText,
    query,
    byText: <E extends Element = HTMLElement>(selector: string, text: string) =>
      (Array.from(win.document.querySelectorAll<E>(selector)).find((el) => (el.textContent ?? '').includes(text)) ?? null) as E | null,
    click(target) {
      const el = typeof target === 'string' ? query(target) : target;
      if (!el) throw new Error(`nothing to click: ${String(target)}`);
      (el as HTMLElement).click();
    },
    choose(select, value) {
      const el = typeof select === 'string' ? query<HTMLSelectElement>(select) : select;
      if (!el) throw new Error(`no select: ${String(select)}`);
      el.value = value;
      el.dispatchEvent(new win.Event('change', { bubbles: true }));
    },
    async waitFor(condition, what, timeoutMs = 10_000) {
      const end = performance.now() + timeoutMs;
      for (;;) {
        const v = condition();
        if (v) return v as NonNullable<typeof v>;
        if (performance.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
        await delay(20);
      }
    },
    async saveScreenshot(name) {
      const save = (window as unknown as { __saveScreenshot?: (n: string) => Promise<string> }).__saveScreenshot;
      return save ? save(name) : null;
    },
    close() {
      frame.remove();
      if (host.__kestrinPageInit === install) delete host.__kestrinPageInit;
      if (current === handle) current = null;
    },
  };
  current = handle;
  return handle;
}

/** Settles pending tasks of the page (a few turns of the event loop). */
export async function settle(ms = 50): Promise<void> {
  await delay(ms);
}
