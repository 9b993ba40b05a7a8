// A release's artwork. An address the page may not load gives no image, and
// so does one that fails to load: the box stays empty, never a broken image.
import { useState } from 'react';
import { artworkUrl } from './artwork.ts';

export interface ArtworkProps {
  address: string | undefined;
  /** Shown width in CSS pixels, which sets the pixel size asked for. */
  cssWidth: number;
  className: string;
  size?: number;
}

export function Artwork({ address, cssWidth, className, size }: ArtworkProps) {
  const src = artworkUrl(address, cssWidth);
  const [failed, setFailed] = useState<string | null>(null);
  if (src === null || failed === src) return null;
  return <img src={src} alt="" width={size} height={size} className={className} onError={() => setFailed(src)} />;
}
