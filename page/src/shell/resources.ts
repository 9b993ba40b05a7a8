// Reading the program's own resources. The app's web view answers a resource
// the program does not serve with HTTP 404 and an empty body instead of a
// network error, so "not ok and empty" counts as a failed fetch here: a failed
// load must never replace what is loaded.

export class ResourceMissingError extends Error {
  constructor(url: string, status: number) {
    super(`${url}: HTTP ${status} with an empty body`);
    this.name = 'ResourceMissingError';
  }
}

/**
 * The reply's bytes. Rejects on a network failure and on a reply that is not
 * ok and empty; a non-ok reply with a body is returned (its decoder reports it).
 */
export async function fetchResourceBytes(url: string, fetcher: typeof fetch = fetch): Promise<ArrayBuffer> {
  const reply = await fetcher(url);
  const bytes = await reply.arrayBuffer();
  if (!reply.ok && bytes.byteLength === 0) throw new ResourceMissingError(url, reply.status);
  return bytes;
}
