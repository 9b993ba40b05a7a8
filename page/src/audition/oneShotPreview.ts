// One-shot previews: a sample plays once through the native side, and its
// button shows "■" until it has had time to finish.
import type { AudioLike } from '../../engine';

export interface OneShotPreviewDeps {
  load: (url: string) => Promise<AudioLike | null>;
  /** Sends {type "previewShot", base64, fromSec: 0}. */
  sendShot: (sample: AudioLike) => void;
  /** The address shown as playing changed. */
  onPreviewing: (url: string | null) => void;
  setTimeout?: (fn: () => void, ms: number) => unknown;
}

export interface OneShotPreview {
  toggle(url: string): Promise<void>;
  previewing(): string | null;
}

export function createOneShotPreview(deps: OneShotPreviewDeps): OneShotPreview {
  const later = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  let previewing: string | null = null;
  // Counts marks, so a timer only clears the mark it set.
  let marks = 0;
  const mark = (url: string | null) => {
    previewing = url;
    marks++;
    deps.onPreviewing(url);
  };
  return {
    previewing: () => previewing,
    async toggle(url) {
      if (previewing === url) {
        // The native side plays the sample on to its end; only the mark goes.
        mark(null);
        return;
      }
      const sample = await deps.load(url);
      if (!sample) return;
      deps.sendShot(sample);
      mark(url);
      const mine = marks;
      const ms = Math.min(4000, (sample.length / sample.sampleRate) * 1000 + 60);
      later(() => {
        if (marks === mine) mark(null);
      }, ms);
    },
  };
}
