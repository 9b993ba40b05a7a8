// Files dragged onto the program's window from other programs. The native
// side tells the page of the drag's enter, leave and drop ("ksFileDrag"); a
// dropped file is read through the token that drop handed out, never by a
// path. The workbench hears the drag as a window event, so a native drop and
// a drop inside the page take one path.

export const FILE_DRAG_EVENT = 'ksFileDrag';
/** The window event on which the workbench hears native file drags. */
export const FILE_DRAG_WINDOW_EVENT = 'kestrin-file-drag';
/** The MIME type with which the native side refuses to read a dropped file; the body says why. */
export const REFUSAL_TYPE = 'application/x-kestrin-refusal';

export interface DroppedEntry {
  name: string;
  token: string;
}

export type FileDrag = { phase: 'enter' } | { phase: 'leave' } | { phase: 'drop'; files: DroppedEntry[] };

/** A native drag payload, or null when it is malformed. Entries without a name and token are left out. */
export function readFileDrag(payload: unknown): FileDrag | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { phase, files } = payload as { phase?: unknown; files?: unknown };
  if (phase === 'enter' || phase === 'leave') return { phase };
  if (phase !== 'drop') return null;
  const entries: DroppedEntry[] = [];
  if (Array.isArray(files)) {
    for (const f of files) {
      const { name, token } = (f ?? {}) as { name?: unknown; token?: unknown };
      if (typeof name === 'string' && typeof token === 'string' && token !== '') entries.push({ name, token });
    }
  }
  return { phase, files: entries };
}

/** A dropped file the native side would not read: the message says why, in plain words. */
export class FileRefusedError extends Error {
  constructor(readonly reason: string) {
    super(reason);
    this.name = 'FileRefusedError';
  }
}

/** What the workbench loads: a File, or a dropped file read through its token. */
export interface LoadableFile {
  name: string;
  type: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** A dropped file; the system gives no type, so its name decides whether it is audio. */
export function droppedFile(entry: DroppedEntry, fetcher: typeof fetch = (u) => fetch(u)): LoadableFile {
  return {
    name: entry.name,
    type: '',
    async arrayBuffer() {
      const reply = await fetcher(`dropped/${encodeURIComponent(entry.token)}`);
      const bytes = await reply.arrayBuffer();
      if ((reply.headers.get('content-type') ?? '').startsWith(REFUSAL_TYPE)) {
        throw new FileRefusedError(new TextDecoder().decode(bytes).trim() || "it can't be read");
      }
      if (!reply.ok) throw new FileRefusedError("it can't be read");
      return bytes;
    },
  };
}

export function dispatchFileDrag(drag: FileDrag): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent<FileDrag>(FILE_DRAG_WINDOW_EVENT, { detail: drag }));
}
