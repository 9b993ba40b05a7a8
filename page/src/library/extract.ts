// The hand-off of a library loop to the Extractor tab. The shell owns the
// state it touches and passes it in.
import { libraryLoadId } from '../shell/loadIds.ts';
import type { LoadRequest } from '../shell/records.ts';
import { fetchAssetAudio, type Fetch } from './requests.ts';
import { assetName, type ReleaseAsset } from './releases.ts';

export interface LibraryHandoff {
  /** Makes the Extractor tab active. */
  showExtractor(): void;
  setBusy(busy: boolean): void;
  /** Drops the capture take and its loop length. */
  dropCaptureTake(): void;
  /** Counts this library load and returns k (1, 2, ...). */
  nextLibraryLoad(): number;
  load(request: LoadRequest): void;
}

/** Fetches the asset's audio and loads it into the workbench; failures are logged and load nothing. */
export async function extractFromLibrary(asset: ReleaseAsset, handoff: LibraryHandoff, fetchImpl?: Fetch): Promise<void> {
  handoff.showExtractor();
  handoff.setBusy(true);
  try {
    const data = await fetchAssetAudio(asset, fetchImpl);
    handoff.dropCaptureTake();
    const k = handoff.nextLibraryLoad();
    handoff.load({
      id: libraryLoadId(k),
      name: assetName(asset),
      data,
      bpm: typeof asset.bpm === 'number' && asset.bpm > 0 ? asset.bpm : null,
    });
  } catch (err) {
    console.error('corvel extract failed:', err);
  } finally {
    handoff.setBusy(false);
  }
}
