// Artwork at the pixel size the screen needs, when the service's address lets us ask for one.
import { round } from '../../engine/round.ts';
import { safeMediaAddress } from './mediaAddress.ts';

/** The window's device pixel ratio (1 when it reports none), or null without a window. */
export function windowPixelRatio(): number | null {
  if (typeof window === 'undefined') return null;
  const r = window.devicePixelRatio;
  return typeof r === 'number' && Number.isFinite(r) && r > 0 ? r : 1;
}

/**
 * The address to load for an artwork shown `cssWidth` CSS pixels wide; null
 * without an address or with one the page may not load (see mediaAddress.ts).
 */
export function artworkUrl(address: string | null | undefined, cssWidth: number, pixelRatio: number | null = windowPixelRatio()): string | null {
  const checked = safeMediaAddress(address);
  if (checked === null) return null;
  const scale = pixelRatio === null ? 2 : Math.min(3, Math.ceil(pixelRatio));
  const pixels = round(cssWidth * scale);
  return checked.replace(/([?&]width=)\d+(?=[&#]|$)/, `$1${pixels}`);
}
