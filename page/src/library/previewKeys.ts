// The library's Space key: pause or resume the one preview.

export interface PreviewKeyEvent {
  code: string;
  repeat: boolean;
  target: EventTarget | null;
}

export type PreviewKeyAction = 'ignore' | 'pause' | 'resume';

const TEXT_FIELDS = new Set(['INPUT', 'SELECT', 'TEXTAREA']);

/**
 * What Space does: nothing for other keys, auto-repeats, text fields, or
 * before a preview has a source (the key's default then stays); else it
 * pauses the playing preview or resumes the paused one.
 */
export function libraryPreviewKeys(event: PreviewKeyEvent, preview: { hasSource: boolean; playing: boolean }): PreviewKeyAction {
  if (event.code !== 'Space' || event.repeat) return 'ignore';
  const tag = (event.target as { tagName?: unknown } | null)?.tagName;
  if (typeof tag === 'string' && TEXT_FIELDS.has(tag.toUpperCase())) return 'ignore';
  if (!preview.hasSource) return 'ignore';
  return preview.playing ? 'pause' : 'resume';
}
