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

/**
 * True when two statuses would show the same: the shell keeps the status it
 * has, so a push that brings nothing new (ten a second while idle) renders
 * and lays out nothing.
 */
export function sameNativeStatus(a: NativeStatus, b: NativeStatus): boolean {
  if (a.capturing !== b.capturing || a.seconds !== b.seconds || a.hostBpm !== b.hostBpm || a.captureId !== b.captureId) return false;
  const pa = a.peaks;
  const pb = b.peaks;
  if (pa === undefined || pb === undefined) return pa === pb;
  return pa.length === pb.length && pa.every((v, i) => v === pb[i]);
}
