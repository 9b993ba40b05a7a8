// The status the native side pushes every 100 ms.

export interface NativeStatus {
  capturing: boolean;
  seconds: number;
  hostBpm: number;
  captureId: number;
  /** Level peaks, present only while capturing. */
  peaks?: number[];
}

export const INITIAL_STATUS: NativeStatus = Object.freeze({ capturing: false, seconds: 0, hostBpm: 0, captureId: 0 });

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/**
 * The payload as the shell keeps it: every field the native side sends,
 * with a field of the wrong kind read as its initial value, so a malformed
 * push cannot break rendering. Not an object at all: null (ignored).
 */
export function readNativeStatus(payload: unknown): NativeStatus | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  const status: NativeStatus = {
    capturing: p.capturing === true,
    seconds: num(p.seconds),
    hostBpm: num(p.hostBpm),
    captureId: num(p.captureId),
  };
  if (Array.isArray(p.peaks)) status.peaks = p.peaks.map(num);
  return status;
}
