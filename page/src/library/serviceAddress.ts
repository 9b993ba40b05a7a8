// The library service's own address (CORVEL_API_BASE), for the previews that
// load straight from the service. The native side reads the same setting as
// its library proxy and hands it to the page before any script runs, as the
// browser view's initialisation data "libraryBase".
import { parseMediaAddress } from './mediaAddress.ts';

/**
 * The address without its closing "/" when it is https, or http on the
 * loopback interface, with no user information, query or fragment; else null.
 */
export function checkServiceBase(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  const url = parseMediaAddress(address.trim());
  if (url === null || url.search || url.hash) return null;
  return url.href.replace(/\/+$/, '');
}

/** CORVEL_API_BASE: the service's base address handed over by the native side, or null without a usable one. */
export function corvelApiBase(): string | null {
  if (typeof window === 'undefined') return null;
  const data = (window as unknown as { __JUCE__?: { initialisationData?: Record<string, unknown> } }).__JUCE__?.initialisationData;
  const value = data?.libraryBase;
  return checkServiceBase(Array.isArray(value) ? value[0] : value);
}

/** The preview's address on the service itself, or null when the page knows no service. */
export function previewAudioUrl(asset: { id: number | string }, base: string | null = corvelApiBase()): string | null {
  if (base === null) return null;
  return `${base}/assets/${encodeURIComponent(String(asset.id))}/preview-audio`;
}
