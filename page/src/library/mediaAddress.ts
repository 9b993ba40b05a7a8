// Which addresses from the service the page may load media from: https, or
// plain http on the loopback interface (the local service), as the native
// library proxy allows. Anything else (javascript:, data:, file:, blob:,
// relative paths, plain http to other hosts) is never put into the page.

/** 127.0.0.0/8, localhost and [::1], as the URL parser writes them. */
export function isLoopbackHost(hostname: string): boolean {
  if (hostname === 'localhost' || hostname === '[::1]') return true;
  // The parser writes every IPv4 form ("127.1", "0x7f.0.0.1") as four decimals.
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname);
}

/**
 * The parsed address when it is absolute, https or loopback http, and carries
 * no user information; else null.
 */
export function parseMediaAddress(address: unknown): URL | null {
  if (typeof address !== 'string' || address === '') return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const allowed = url.protocol === 'https:' || (url.protocol === 'http:' && isLoopbackHost(url.hostname));
  if (!allowed || url.username !== '' || url.password !== '') return null;
  return url;
}

/** The address as the parser reads it (what the browser would load) when the page may load media from it; else null. */
export function safeMediaAddress(address: unknown): string | null {
  return parseMediaAddress(address)?.href ?? null;
}
