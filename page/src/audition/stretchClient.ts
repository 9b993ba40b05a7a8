// Tempo-matched loops for the audition: the native stretch job first, the
// page's own stretch when it gives nothing, each ratio once per loop.
import { transientStretch, type AudioLike } from '../../engine';
import { isUnityRatio, ratioKey } from './tempo';

export const STRETCH_RESULT_EVENT = 'vexlo-stretch-result';
export const STRETCH_TIMEOUT_MS = 30_000;

export interface StretchRequest {
  reqId: string;
  base64: string;
  ratio: number;
}

export interface NativeStretchDeps {
  /** Sends {type "stretchAudio", ...request}. */
  send: (request: StretchRequest) => void;
  /** Where the bridge client re-dispatches "ksStretchResult" (the window). */
  events: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
  /** The loop as the base64 text of its 16-bit WAV file (at once, or in slices). */
  toBase64: (buffer: AudioLike) => string | Promise<string>;
  /** A WAV answer read back, or null (at once, or in slices). */
  fromBase64: (base64: string) => AudioLike | null | Promise<AudioLike | null>;
  random?: () => number;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (id: unknown) => void;
}

/** A request id: the base-36 digits after the point of a random number. */
export function newRequestId(random: () => number = Math.random): string {
  const digits = random().toString(36).split('.')[1] ?? '';
  return digits || '0';
}

/**
 * Asks the native side to stretch the buffer and settles with its result,
 * or with null on an error answer, an unreadable result or no answer within
 * 30 s. Answers for other requests, and late ones, are ignored. The answer is
 * read after the event that brought it has returned: a long one is read in
 * slices while the page goes on, and the time-out no longer runs meanwhile.
 */
export function requestNativeStretch(buffer: AudioLike, ratio: number, deps: NativeStretchDeps): Promise<AudioLike | null> {
  const later = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const cancel = deps.clearTimeout ?? ((id) => clearTimeout(id as ReturnType<typeof setTimeout>));
  const reqId = newRequestId(deps.random);
  return new Promise((resolve) => {
    let settled = false;
    let timer: unknown;
    /** Stops listening and waiting; true for the first caller only. */
    const finish = () => {
      if (settled) return false;
      settled = true;
      deps.events.removeEventListener(STRETCH_RESULT_EVENT, onResult);
      cancel(timer);
      return true;
    };
    const read = async (base64: string): Promise<AudioLike | null> => {
      // Read once the event's sender (the bridge's script) has returned.
      await Promise.resolve();
      try {
        return await deps.fromBase64(base64);
      } catch {
        return null;
      }
    };
    function onResult(event: Event) {
      const detail = (event as CustomEvent<unknown>).detail as { reqId?: unknown; base64?: unknown } | null;
      if (!detail || typeof detail !== 'object' || detail.reqId !== reqId) return;
      if (!finish()) return;
      if (typeof detail.base64 === 'string' && detail.base64 !== '') void read(detail.base64).then(resolve);
      else resolve(null);
    }
    deps.events.addEventListener(STRETCH_RESULT_EVENT, onResult);
    timer = later(() => finish() && resolve(null), STRETCH_TIMEOUT_MS);
    void (async () => {
      try {
        const base64 = await deps.toBase64(buffer);
        // Settled while the request was being written (a time-out): nothing to send.
        if (!settled) deps.send({ reqId, base64, ratio });
      } catch {
        if (finish()) resolve(null);
      }
    })();
  });
}

export interface AuditionStretcher {
  /** The loop at the ratio: itself near 1, else native or local, cached per ratio. */
  stretchForAudition(buffer: AudioLike, ratio: number): Promise<AudioLike>;
}

/**
 * A stretcher whose cache belongs to one loaded buffer: a different buffer
 * empties it. `native` gives null when the native stretch has no result.
 */
export function createAuditionStretcher(
  native: (buffer: AudioLike, ratio: number) => Promise<AudioLike | null>,
  local: (buffer: AudioLike, ratio: number) => AudioLike = transientStretch,
): AuditionStretcher {
  let owner: AudioLike | null = null;
  const cache = new Map<string, Promise<AudioLike>>();
  return {
    stretchForAudition(buffer, ratio) {
      if (isUnityRatio(ratio)) return Promise.resolve(buffer);
      if (buffer !== owner) {
        owner = buffer;
        cache.clear();
      }
      const key = ratioKey(ratio);
      let pending = cache.get(key);
      if (!pending) {
        // Concurrent starts at one ratio share one request.
        pending = native(buffer, ratio)
          .catch(() => null)
          .then((result) => result ?? local(buffer, ratio));
        cache.set(key, pending);
      }
      return pending;
    },
  };
}
