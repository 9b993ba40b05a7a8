// Loading kits: the one-shot catalogue (once per page life), the decoded
// samples of each kit (once per kit) and of each previewed one-shot.
import type { AudioLike, KitBuffers, Voice } from '../../engine';
import {
  CUSTOM_KIT,
  KIT_VOICES,
  ONESHOT_CATALOG_URL,
  kitAddresses,
  kitCacheKey,
  parseCatalog,
  type CustomKit,
  type OneShotSample,
} from './kits';

export interface KitLibraryDeps {
  fetch: (url: string) => Promise<Response>;
  decode: (bytes: ArrayBuffer) => Promise<AudioLike>;
  /** Told when the catalogue has loaded (also when it failed and is empty). */
  onCatalog?: (catalog: OneShotSample[]) => void;
}

export interface KitLibrary {
  fetchOneShotCatalog(): Promise<OneShotSample[]>;
  /** The catalogue if it has loaded, else null. */
  catalog(): OneShotSample[] | null;
  loadKitBuffers(kitId: string, customKit: CustomKit): Promise<KitBuffers>;
  /** A decoded sample by address, or null when it cannot be fetched or decoded. */
  loadOneShot(url: string): Promise<AudioLike | null>;
}

export function createKitLibrary(deps: KitLibraryDeps): KitLibrary {
  let catalog: OneShotSample[] | null = null;
  let catalogLoad: Promise<OneShotSample[]> | null = null;
  const kits = new Map<string, Promise<KitBuffers>>();
  const shots = new Map<string, AudioLike>();

  async function fetchDecoded(url: string): Promise<AudioLike | null> {
    try {
      const res = await deps.fetch(url);
      // The app's web view answers a missing resource with an empty 404.
      if (!res.ok) return null;
      return await deps.decode(await res.arrayBuffer());
    } catch {
      return null;
    }
  }

  async function loadCatalog(): Promise<OneShotSample[]> {
    let list: OneShotSample[] = [];
    try {
      const res = await deps.fetch(ONESHOT_CATALOG_URL);
      if (res.ok) list = parseCatalog(await res.json());
    } catch {
      list = [];
    }
    catalog = list;
    deps.onCatalog?.(list);
    return list;
  }

  const library: KitLibrary = {
    fetchOneShotCatalog() {
      if (catalog) return Promise.resolve(catalog);
      // Callers during the first load share it, so the catalogue is fetched once.
      catalogLoad ??= loadCatalog();
      return catalogLoad;
    },
    catalog: () => catalog,
    async loadKitBuffers(kitId, customKit) {
      const list = kitId === CUSTOM_KIT ? [] : await library.fetchOneShotCatalog();
      const addresses = kitAddresses(kitId, list, customKit);
      const key = kitCacheKey(kitId, addresses);
      let pending = kits.get(key);
      if (!pending) {
        pending = (async () => {
          const record: KitBuffers = {};
          for (const voice of ['low', 'mid', 'high'] as Voice[]) {
            const buffer = await fetchDecoded(addresses[KIT_VOICES[voice]]);
            if (buffer) record[voice] = buffer;
          }
          return record;
        })();
        kits.set(key, pending);
      }
      return pending;
    },
    async loadOneShot(url) {
      const cached = shots.get(url);
      if (cached) return cached;
      const buffer = await fetchDecoded(url);
      if (buffer) shots.set(url, buffer);
      return buffer;
    },
  };
  return library;
}
