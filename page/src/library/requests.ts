// The library's requests. All are relative to the page, so in the app the
// native resource provider forwards them to the service.
import { readOpenRelease, selectReleases, type OpenRelease, type Release, type ReleaseAsset } from './releases.ts';

export type Fetch = (input: string) => Promise<Response>;

const defaultFetch: Fetch = (input) => fetch(input);

async function getJson(path: string, fetchImpl: Fetch): Promise<unknown> {
  const res = await fetchImpl(path);
  if (!res.ok) throw new Error(`${path} answered ${res.status}`);
  return res.json();
}

/**
 * The service's error answer. The native proxy hands any answer on with a
 * success status, so an error body is the only sign that the service failed.
 */
function isErrorReply(reply: unknown): boolean {
  return typeof reply === 'object' && reply !== null && !Array.isArray(reply) && 'error' in reply && !('releases' in reply);
}

/**
 * The grid's releases; rejects on a failed request, a non-success status, a
 * reply that is not JSON, or the service's error answer.
 */
export async function fetchReleaseList(fetchImpl: Fetch = defaultFetch): Promise<Release[]> {
  const reply = await getJson('corvelapi/releases', fetchImpl);
  if (isErrorReply(reply)) throw new Error(`service error: ${String((reply as { error: unknown }).error)}`);
  return selectReleases(reply);
}

/** One release with its audio assets; rejects on any failure, a reply without "assets" included. */
export async function fetchRelease(release: Release, fetchImpl: Fetch = defaultFetch): Promise<OpenRelease> {
  return readOpenRelease(await getJson(`corvelapi/releases/${encodeURIComponent(String(release.id))}`, fetchImpl), release);
}

/** The bytes of an asset's audio, through the proxy. */
export async function fetchAssetAudio(asset: ReleaseAsset, fetchImpl: Fetch = defaultFetch): Promise<ArrayBuffer> {
  const path = `corvelapi/assets/${encodeURIComponent(String(asset.id))}/preview-audio`;
  const res = await fetchImpl(path);
  if (!res.ok) throw new Error(`${path} answered ${res.status}`);
  return res.arrayBuffer();
}
