// The local library service as the page sees it in the app. The test runner
// forwards "/__library/..." to the service; these routes put it behind the
// page's "corvelapi/" paths the way the native proxy does: any answer reaches
// the page with status 200 and its body, "releases" without a query gets
// "?limit=200", and a service that does not answer gives what the app's web
// view gives, an empty 404.
import type { Route, RouteReply } from './page-harness';

export const LIBRARY_BASE = `${location.origin}/__library`;

/** Switches every later answer of the service (see its README); no parameters: back to normal. */
export async function libraryMode(params = ''): Promise<void> {
  const res = await fetch(`${LIBRARY_BASE}/_control${params ? `?${params}` : ''}`);
  if (!res.ok) throw new Error(`library service control answered ${res.status}`);
}

/** The service's answer as the native proxy hands it on (built in the page's own realm by the harness). */
async function forward(path: string, unreachable: () => boolean): Promise<RouteReply> {
  if (unreachable()) return { status: 404 };
  try {
    const res = await fetch(`${LIBRARY_BASE}/${path}`);
    return { status: 200, body: await res.arrayBuffer() };
  } catch {
    return { status: 404 };
  }
}

export interface CatalogueRelease {
  id: number;
  slug: string;
  title: string;
}
export interface CatalogueAsset {
  id: number;
  type: string;
  title?: string;
  filename: string;
  bpm?: number;
}

/** The service's release list (with the service in its normal mode). */
export async function readReleases(): Promise<CatalogueRelease[]> {
  await libraryMode();
  return (await (await fetch(`${LIBRARY_BASE}/releases`)).json()).releases;
}

/** One release's assets, straight from the service. */
export async function readAssets(releaseId: number): Promise<CatalogueAsset[]> {
  return (await (await fetch(`${LIBRARY_BASE}/releases/${releaseId}`)).json()).assets;
}

/**
 * Page routes for the list, every release, and the audio of every asset of a
 * release the page has opened. `unreachable` turns the whole service off as
 * the app would see it (no answer at all).
 */
export function libraryRoutes(releases: CatalogueRelease[], unreachable: () => boolean = () => false): Record<string, Route> {
  const routes: Record<string, Route> = {
    'corvelapi/releases': (url) => forward(`releases${url.search || '?limit=200'}`, unreachable),
  };
  for (const { id } of releases) {
    routes[`corvelapi/releases/${id}`] = async (url) => {
      const res = await forward(`releases/${id}${url.search}`, unreachable);
      try {
        const body = new TextDecoder().decode(res.body as ArrayBuffer);
        // The page's route table is read at each request, so the assets become reachable now.
        for (const asset of (JSON.parse(body) as { assets?: CatalogueAsset[] }).assets ?? []) {
          routes[`corvelapi/assets/${asset.id}/preview-audio`] = () => forward(`assets/${asset.id}/preview-audio`, unreachable);
        }
      } catch {
        // not a release: nothing to add
      }
      return res;
    };
  }
  return routes;
}
