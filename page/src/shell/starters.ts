// Starter loops: the service's list when it answers, else the four carried in
// the program; and the session restore's choice of address.
import { BUILTIN_STARTER_LOOPS as BUILTIN_CONTENT } from '../content';
import type { EditState } from '../workbench/editState';
import { RESTORE_LOAD_ID } from './loadIds';
import type { LoadRequest, RestoreState } from './records';

export interface StarterLoop {
  name: string;
  bpm: number;
  url: string;
  edits?: Partial<EditState>;
}

export const BUILTIN_STARTER_LOOPS: readonly StarterLoop[] = Object.freeze(
  BUILTIN_CONTENT.map(({ name, bpm, url }) => ({ name, bpm, url })),
);

export const STARTER_LIST_URL = 'corvelapi/plugin/starterloops';
const STARTER_AUDIO_URL = 'corvelapi/plugin/starterloops/audio/';

/**
 * Most starters taken from the service's list. Its real list holds a handful;
 * the bound keeps a hostile answer from growing the "Try" menu without end.
 */
export const MAX_SERVICE_STARTERS = 100;

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/**
 * The service's reply as starter loops (the first `max` usable ones), or null
 * when it holds no usable list. Entries without a text label and file, or
 * with a tempo that is not a positive number, are left out rather than shown
 * broken.
 */
export function parseStarterLoops(reply: unknown, max = MAX_SERVICE_STARTERS): StarterLoop[] | null {
  if (!isRecord(reply) || !Array.isArray(reply.loops)) return null;
  const loops: StarterLoop[] = [];
  for (const entry of reply.loops) {
    if (loops.length >= max) break;
    if (!isRecord(entry)) continue;
    const { label, bpm, file, edits } = entry;
    if (typeof label !== 'string' || typeof file !== 'string') continue;
    if (typeof bpm !== 'number' || !(bpm > 0) || !Number.isFinite(bpm)) continue;
    const loop: StarterLoop = { name: label, bpm, url: STARTER_AUDIO_URL + encodeURIComponent(file) };
    if (isRecord(edits)) loop.edits = edits as Partial<EditState>;
    loops.push(loop);
  }
  return loops.length > 0 ? loops : null;
}

/** The service's starter list, or null on any failure. */
export async function fetchStarterLoops(fetcher: typeof fetch = fetch): Promise<StarterLoop[] | null> {
  try {
    const reply = await fetcher(STARTER_LIST_URL);
    if (!reply.ok) return null;
    return parseStarterLoops(await reply.json());
  } catch {
    return null;
  }
}

export function findStarterLoop(list: readonly StarterLoop[], name: string): StarterLoop | undefined {
  return list.find((s) => s.name === name);
}

export function starterMenuLabel(starter: StarterLoop): string {
  return `${starter.name} · ${starter.bpm}`;
}

/** The load of a starter under the given id, with its edits when it has some. */
export function starterLoad(starter: StarterLoop, id: number, bytes: ArrayBuffer): { request: LoadRequest; restore: RestoreState | null } {
  return {
    request: { id, name: starter.name, data: bytes, bpm: starter.bpm },
    restore: starter.edits ? withLoadId(id, starter.edits) : null,
  };
}

export interface RestorePayload {
  uiState: string;
  name: string;
  bpm: number;
  demo: boolean;
}

/** The payload of "ksRestore" with every field read with a default; null when it is not an object. */
export function readRestorePayload(payload: unknown): RestorePayload | null {
  if (!isRecord(payload)) return null;
  return {
    uiState: typeof payload.uiState === 'string' ? payload.uiState : '',
    name: typeof payload.name === 'string' ? payload.name : '',
    bpm: typeof payload.bpm === 'number' && Number.isFinite(payload.bpm) ? payload.bpm : 0,
    demo: payload.demo === true,
  };
}

/** Where the restored audio comes from: the named starter (or the list's first), or the saved WAV. */
export function restoreAddress(payload: RestorePayload, list: readonly StarterLoop[]): string | null {
  if (!payload.demo) return 'restore.wav';
  return (findStarterLoop(list, payload.name) ?? list[0])?.url ?? null;
}

export function restoreLoadRequest(payload: RestorePayload, bytes: ArrayBuffer): LoadRequest {
  return { id: RESTORE_LOAD_ID, name: payload.name, data: bytes, bpm: payload.bpm > 0 ? payload.bpm : null };
}

/** The saved edits as the workbench's restore record; throws when the text is not a JSON object. */
export function restoreEdits(uiState: string): RestoreState {
  const parsed: unknown = JSON.parse(uiState);
  if (!isRecord(parsed)) throw new Error('saved edit state is not an object');
  return withLoadId(RESTORE_LOAD_ID, parsed as Partial<EditState>);
}

/** The load's id followed by the edit fields; an "id" among the fields cannot override it. */
function withLoadId(id: number, edits: Partial<EditState> & { id?: unknown }): RestoreState {
  const { id: _ignored, ...fields } = edits;
  return { id, ...fields } as RestoreState;
}
