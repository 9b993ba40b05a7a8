// The "Custom MIDI Kit" panel: one pick per voice from the one-shot
// catalogue, previews, saving under a name, and the saved kits.
import { useMemo, useState } from 'react';
import {
  KIT_VOICE_NAMES,
  catalogCountText,
  catalogMatches,
  nothingMatchesText,
  oneShotAudioUrl,
  type KitVoiceName,
} from './kits';
import type { KitState } from './useKits';

const SMALL = 'rounded-sharp border border-hair px-2 py-0.5 text-[11px] text-text hover:border-gold disabled:opacity-40';

function PreviewButton({ url, kits, title }: { url: string; kits: KitState; title: string }) {
  return (
    <button type="button" title={title} className={SMALL} onClick={() => void kits.toggleOneShotPreview(url)}>
      {kits.previewingShot === url ? '■' : '▶'}
    </button>
  );
}

export function CustomKitPanel({ kits }: { kits: KitState }) {
  const [browseVoice, setBrowseVoice] = useState<KitVoiceName | null>(null);
  const [catalogQuery, setCatalogQuery] = useState('');
  const [kitNameDraft, setKitNameDraft] = useState<string | null>(null);

  const savedNames = useMemo(() => Object.keys(kits.savedKits).sort((a, b) => a.localeCompare(b)), [kits.savedKits]);
  const trimmed = kitNameDraft?.trim() ?? '';
  const overwrite = trimmed !== '' && Object.hasOwn(kits.savedKits, trimmed);

  const save = () => {
    if (!trimmed) return;
    kits.saveCustomKit(trimmed);
    setKitNameDraft(null);
  };

  return (
    <section data-custom-kit className="rounded-sharp border border-hair bg-panel p-3">
      <h3 className="mb-2 text-xs font-bold uppercase tracking-wider text-gold">Custom MIDI Kit</h3>
      <div className="flex flex-wrap items-center gap-4">
        {KIT_VOICE_NAMES.map((voice) => {
          const choice = kits.customKit[voice];
          const open = browseVoice === voice;
          return (
            <div key={voice} className="flex items-center gap-1.5" data-voice={voice}>
              <span className="text-[10px] uppercase tracking-wider text-muted">{voice}</span>
              <button
                type="button"
                title={choice ? choice.label : 'Session Kit default — click to browse'}
                onClick={() => {
                  setCatalogQuery('');
                  setBrowseVoice(open ? null : voice);
                  void kits.fetchOneShotCatalog();
                }}
                className={
                  'max-w-[14rem] truncate rounded-sharp border px-2 py-1 text-xs ' +
                  (open ? 'border-gold bg-goldsoft text-text' : 'border-hair bg-panel2 text-text hover:border-gold')
                }
              >
                {choice ? choice.label : 'Session default'}
              </button>
              {choice && <PreviewButton url={choice.url} kits={kits} title="preview this sample" />}
            </div>
          );
        })}
        <div className="flex items-center gap-1.5">
          {kitNameDraft === null ? (
            <button type="button" className={SMALL} title="save the current kick/snare/hat picks as a named kit" onClick={() => setKitNameDraft('')}>
              Save kit…
            </button>
          ) : (
            <>
              <input
                autoFocus
                value={kitNameDraft}
                placeholder="kit name…"
                aria-label="kit name"
                onChange={(e) => setKitNameDraft(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') save();
                  else if (e.key === 'Escape') setKitNameDraft(null);
                }}
                className="w-32 rounded-sharp border border-hair bg-bg px-1.5 py-0.5 text-xs text-text outline-none focus:border-gold"
              />
              <button type="button" className={SMALL} disabled={trimmed === ''} onClick={save}>
                {overwrite ? 'overwrite' : 'save'}
              </button>
              <button type="button" className={SMALL} onClick={() => setKitNameDraft(null)}>
                ✕
              </button>
            </>
          )}
          {savedNames.length > 0 && (
            <select
              value=""
              title="load or delete a saved kit"
              aria-label="saved kits"
              onChange={(e) => {
                const [action, ...rest] = e.currentTarget.value.split(':');
                const name = rest.join(':');
                if (action === 'load') kits.loadSavedKit(name);
                else if (action === 'delete') kits.deleteSavedKit(name);
              }}
              className="rounded-sharp border border-hair bg-panel2 px-1.5 py-0.5 text-xs text-text"
            >
              <option value="" disabled>
                Saved kits…
              </option>
              {savedNames.map((name) => (
                <optgroup key={name} label={name}>
                  <option value={`load:${name}`}>load</option>
                  <option value={`delete:${name}`}>delete</option>
                </optgroup>
              ))}
            </select>
          )}
        </div>
      </div>
      {browseVoice && (
        <CatalogBrowser
          voice={browseVoice}
          query={catalogQuery}
          setQuery={setCatalogQuery}
          kits={kits}
          onClose={() => setBrowseVoice(null)}
        />
      )}
    </section>
  );
}

interface CatalogBrowserProps {
  voice: KitVoiceName;
  query: string;
  setQuery: (q: string) => void;
  kits: KitState;
  onClose: () => void;
}

export function CatalogBrowser({ voice, query, setQuery, kits, onClose }: CatalogBrowserProps) {
  const catalog = kits.oneShotCatalog;
  const view = useMemo(() => (catalog ? catalogMatches(catalog, voice, query) : null), [catalog, voice, query]);
  return (
    <div data-catalog className="mt-3 rounded-sharp border border-hair bg-panel2 p-2">
      <div className="mb-2 flex items-center gap-2">
        <input
          value={query}
          placeholder={`search ${voice}s — artist, pack or drum…`}
          aria-label="search the one-shot catalogue"
          onChange={(e) => setQuery(e.currentTarget.value)}
          className="flex-1 rounded-sharp border border-hair bg-bg px-2 py-1 text-xs text-text outline-none focus:border-gold"
        />
        <button type="button" className={SMALL} onClick={onClose}>
          close
        </button>
      </div>
      {!view ? (
        <div className="py-2 text-xs text-faint">loading catalogue…</div>
      ) : (
        <>
          <div className="max-h-64 overflow-y-auto">
            {view.rows.length === 0 ? (
              <div className="py-2 text-xs text-faint">{nothingMatchesText(query)}</div>
            ) : (
              view.rows.map((s) => {
                const url = oneShotAudioUrl(s);
                return (
                  <div key={url} data-row className="flex items-center gap-2 border-b border-hair py-1 text-xs">
                    <PreviewButton url={url} kits={kits} title="preview" />
                    <span className="flex-1 truncate text-text">{s.label}</span>
                    <span className="hidden truncate text-muted sm:inline">{s.pack}</span>
                    {s.free && <span className="rounded-sharp bg-goldsoft px-1 text-[9px] uppercase text-gold">free</span>}
                    <button
                      type="button"
                      className={SMALL}
                      title="use in your kit"
                      onClick={() => {
                        kits.setCustomChoice(voice, { url, label: `${s.label} — ${s.pack}`, free: s.free });
                        onClose();
                      }}
                    >
                      use
                    </button>
                  </div>
                );
              })
            )}
          </div>
          <div className="mt-1 text-[10px] text-faint">{catalogCountText(view.total, voice)}</div>
        </>
      )}
    </div>
  );
}
