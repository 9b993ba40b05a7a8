// The library tab: a grid of packs, one pack's loops with a looping preview,
// and the hand-off of a loop to the Extractor. Exists only while its tab
// shows; unmounting discards everything and pauses the preview.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Artwork } from './Artwork.tsx';
import { MiniWaveform } from './MiniWaveform.tsx';
import { libraryPreviewKeys } from './previewKeys.ts';
import { fetchRelease, fetchReleaseList, type Fetch } from './requests.ts';
import { assetName, type OpenRelease, type Release, type ReleaseAsset } from './releases.ts';
import { previewAudioUrl } from './serviceAddress.ts';

export const LIBRARY_TEXTS = {
  heading: 'The Corvel · Ostwen loop library',
  opening: 'Opening the Corvel…',
  browseFailed: "Couldn't reach the Corvel — check your connection.",
  releaseFailed: "Couldn't load that pack.",
  noAudio: 'No audio loops in this pack.',
} as const;

export interface LibraryBrowserProps {
  /** The shell's hand-off (extractFromLibrary). */
  onExtract: (asset: ReleaseAsset) => void;
  fetchImpl?: Fetch;
}

type AssetId = number | string;

export function LibraryBrowser({ onExtract, fetchImpl }: LibraryBrowserProps) {
  const [releases, setReleases] = useState<Release[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState<OpenRelease | null>(null);
  const [opening, setOpening] = useState(false);
  const [playing, setPlaying] = useState<AssetId | null>(null);

  const preview = useRef<HTMLAudioElement | null>(null);
  // The asset whose preview the element holds, playing or paused.
  const previewAsset = useRef<AssetId | null>(null);
  const playingRef = useRef<AssetId | null>(null);
  const mounted = useRef(true);

  const mark = useCallback((id: AssetId | null) => {
    playingRef.current = id;
    setPlaying(id);
  }, []);

  useEffect(() => {
    mounted.current = true;
    let cancelled = false;
    fetchReleaseList(fetchImpl).then(
      (list) => {
        if (!cancelled) setReleases(list);
      },
      (err: unknown) => {
        if (cancelled) return;
        console.error('corvel browse failed:', err);
        setError(LIBRARY_TEXTS.browseFailed);
      },
    );
    return () => {
      cancelled = true;
      mounted.current = false;
      preview.current?.pause();
    };
  }, [fetchImpl]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const el = preview.current;
      const action = libraryPreviewKeys(event, { hasSource: !!el && el.src !== '', playing: playingRef.current !== null });
      if (action === 'ignore' || !el) return;
      event.preventDefault();
      if (action === 'pause') {
        el.pause();
        mark(null);
      } else {
        void el.play().catch(() => {});
        mark(previewAsset.current);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [mark]);

  const openRelease = async (release: Release) => {
    setOpening(true);
    try {
      const detail = await fetchRelease(release, fetchImpl);
      if (mounted.current) setOpen(detail);
    } catch {
      if (mounted.current) setError(LIBRARY_TEXTS.releaseFailed);
    } finally {
      if (mounted.current) setOpening(false);
    }
  };

  const toggleAssetPreview = (asset: ReleaseAsset) => {
    if (!preview.current) preview.current = new Audio();
    const el = preview.current;
    if (playingRef.current === asset.id) {
      el.pause();
      mark(null);
      return;
    }
    const url = previewAudioUrl(asset);
    if (url !== null) el.src = url;
    el.loop = true;
    // An unreachable service is not reported: the row stays marked until clicked again.
    void el.play().catch(() => {});
    previewAsset.current = asset.id;
    mark(asset.id);
  };

  const extractAsset = (asset: ReleaseAsset) => {
    preview.current?.pause();
    mark(null);
    onExtract(asset);
  };

  return (
    <section className="mx-auto w-full max-w-5xl py-6">
      <h2 className="mb-4 font-mono text-[10px] uppercase tracking-[0.2em] text-gold">{LIBRARY_TEXTS.heading}</h2>
      {error !== null && <p className="my-16 text-center font-mono text-xs text-faint">{error}</p>}
      {releases === null && error === null && <p className="my-16 text-center font-mono text-xs text-faint">{LIBRARY_TEXTS.opening}</p>}
      {open !== null ? (
        <ReleaseDetail
          release={open}
          playing={playing}
          onBack={() => setOpen(null)}
          onToggle={toggleAssetPreview}
          onExtract={extractAsset}
        />
      ) : (
        releases !== null && <ReleaseGrid releases={releases} disabled={opening} onOpen={(r) => void openRelease(r)} />
      )}
    </section>
  );
}

function ReleaseGrid({ releases, disabled, onOpen }: { releases: Release[]; disabled: boolean; onOpen: (r: Release) => void }) {
  return (
    <div className="grid grid-cols-3 gap-3 md:grid-cols-5 lg:grid-cols-6" data-testid="library-grid">
      {releases.map((r) => (
        <button
          key={String(r.id)}
          type="button"
          disabled={disabled}
          onClick={() => onOpen(r)}
          className="group min-w-0 self-start text-left disabled:cursor-wait disabled:opacity-60"
        >
          <div className="aspect-square overflow-hidden rounded-sharp border border-hair bg-panel">
            <Artwork address={r.artworkUrlSm} cssWidth={160} className="h-full w-full object-cover transition-transform duration-200 group-hover:scale-105" />
          </div>
          <div className="mt-1.5 truncate font-body text-[11px] text-text group-hover:text-gold">{r.title}</div>
          {r.artist && <div className="truncate font-mono text-[9px] text-faint">{r.artist}</div>}
        </button>
      ))}
    </div>
  );
}

interface ReleaseDetailProps {
  release: OpenRelease;
  playing: AssetId | null;
  onBack: () => void;
  onToggle: (a: ReleaseAsset) => void;
  onExtract: (a: ReleaseAsset) => void;
}

function ReleaseDetail({ release, playing, onBack, onToggle, onExtract }: ReleaseDetailProps) {
  return (
    <div>
      <button type="button" onClick={onBack} className="mb-4 font-mono text-[10px] uppercase tracking-wider text-muted hover:text-gold">
        ← All packs
      </button>
      <div className="mb-4 flex items-center gap-3">
        <Artwork address={release.artworkUrlSm} cssWidth={56} size={56} className="h-14 w-14 rounded-sharp border border-hair object-cover" />
        <div className="min-w-0">
          <div className="truncate font-body text-sm text-text">{release.title}</div>
          {release.artist && <div className="truncate font-mono text-[10px] text-muted">{release.artist}</div>}
        </div>
      </div>
      {release.assets.length === 0 ? (
        <p className="my-8 text-center font-mono text-xs text-faint">{LIBRARY_TEXTS.noAudio}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {release.assets.map((a) => (
            <li key={String(a.id)} className="flex items-center gap-3 rounded-sharp border border-hair bg-panel px-3 py-2" data-asset={String(a.id)}>
              <button
                type="button"
                onClick={() => onToggle(a)}
                aria-label={playing === a.id ? 'Pause preview' : 'Play preview'}
                className="w-5 shrink-0 text-center text-sm text-gold hover:text-text"
              >
                {playing === a.id ? '⏸' : '▶'}
              </button>
              <span className="w-64 shrink-0 truncate font-body text-xs text-text md:w-80">{assetName(a)}</span>
              <span className="hidden min-w-0 flex-1 sm:block">{a.waveform && a.waveform.peaks.length > 0 && <MiniWaveform peaks={a.waveform.peaks} tone={a.waveform.tone} bars={72} height={22} />}</span>
              {a.bpm ? <span className="shrink-0 font-mono text-[10px] text-muted">{a.bpm} BPM</span> : null}
              <button
                type="button"
                onClick={() => onExtract(a)}
                className="ml-auto shrink-0 rounded-sharp border border-gold/60 bg-goldsoft px-2.5 py-1 font-mono text-[10px] uppercase tracking-wider text-gold hover:bg-gold hover:text-onaccent"
              >
                Extract groove
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
