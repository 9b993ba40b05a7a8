// The audition kit state of the workbench: the chosen kit, the custom kit and
// the saved kits (all kept in browser storage), the catalogue and previews.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { decodeAudio, type KitBuffers } from '../../engine';
import { createKitLibrary, type KitLibrary } from './kitLibrary';
import {
  CUSTOM_KIT,
  DEFAULT_KIT,
  randomKit,
  readCustomKit,
  readKitId,
  readSavedKits,
  writeKitChoice,
  writeSavedKits,
  type CustomKit,
  type KitChoice,
  type KitVoiceName,
  type OneShotSample,
  type SavedKits,
} from './kits';
import { wavToBase64 } from '../bridge';
import { nativePreview } from './nativeLink';
import { createOneShotPreview, type OneShotPreview } from './oneShotPreview';

export interface KitState {
  kitId: string;
  customKit: CustomKit;
  savedKits: SavedKits;
  /** The catalogue, or null while it has never been loaded. */
  oneShotCatalog: OneShotSample[] | null;
  previewingShot: string | null;
  selectKit(id: string): void;
  /** Back to the kit chosen before the last change. */
  abKit(): void;
  randomizeKit(): Promise<void>;
  setCustomChoice(voice: KitVoiceName, choice: KitChoice): void;
  saveCustomKit(name: string): void;
  loadSavedKit(name: string): void;
  deleteSavedKit(name: string): void;
  fetchOneShotCatalog(): Promise<OneShotSample[]>;
  /** The decoded samples of the current kit. */
  loadKitBuffers(): Promise<KitBuffers>;
  toggleOneShotPreview(url: string): Promise<void>;
}

export interface KitStateOptions {
  /** Defaults to the page's own fetch and decoder. */
  library?: KitLibrary;
  random?: () => number;
}

export function useKits(options: KitStateOptions = {}): KitState {
  const [kitId, setKitId] = useState(readKitId);
  const [customKit, setCustomKit] = useState(readCustomKit);
  const [savedKits, setSavedKits] = useState(readSavedKits);
  const [oneShotCatalog, setCatalog] = useState<OneShotSample[] | null>(null);
  const [previewingShot, setPreviewingShot] = useState<string | null>(null);
  const previousKit = useRef(DEFAULT_KIT);
  const kitRef = useRef(kitId);
  kitRef.current = kitId;

  const [library] = useState<KitLibrary>(
    () =>
      options.library ??
      createKitLibrary({
        fetch: (url) => fetch(url),
        decode: (bytes) => decodeAudio(bytes),
        onCatalog: (list) => setCatalog(list),
      }),
  );
  const [preview] = useState<OneShotPreview>(() =>
    createOneShotPreview({
      load: (url) => library.loadOneShot(url),
      sendShot: (sample) => nativePreview.shot({ base64: wavToBase64(sample), fromSec: 0 }),
      onPreviewing: setPreviewingShot,
    }),
  );

  // Both choices are written whenever either changes (failing writes are ignored).
  const firstWrite = useRef(true);
  useEffect(() => {
    if (firstWrite.current) {
      firstWrite.current = false;
      return;
    }
    writeKitChoice(kitId, customKit);
  }, [kitId, customKit]);
  const firstSavedWrite = useRef(true);
  useEffect(() => {
    if (firstSavedWrite.current) {
      firstSavedWrite.current = false;
      return;
    }
    writeSavedKits(savedKits);
  }, [savedKits]);

  const fetchOneShotCatalog = useCallback(async () => {
    const list = await library.fetchOneShotCatalog();
    setCatalog(list);
    return list;
  }, [library]);

  const selectKit = useCallback((id: string) => {
    if (id === kitRef.current) return;
    previousKit.current = kitRef.current;
    kitRef.current = id;
    setKitId(id);
  }, []);

  const random = options.random ?? Math.random;
  const randomizeKit = useCallback(async () => {
    const list = await fetchOneShotCatalog();
    setCustomKit(randomKit(list, random));
    selectKit(CUSTOM_KIT);
  }, [fetchOneShotCatalog, random, selectKit]);

  // Stable while the kit stays the same: a new function means a new kit.
  const loadKitBuffers = useCallback(() => library.loadKitBuffers(kitId, customKit), [library, kitId, customKit]);

  return useMemo<KitState>(
    () => ({
      kitId,
      customKit,
      savedKits,
      oneShotCatalog,
      previewingShot,
      selectKit,
      abKit: () => selectKit(previousKit.current),
      randomizeKit,
      setCustomChoice: (voice, choice) => setCustomKit((k) => ({ ...k, [voice]: choice })),
      saveCustomKit: (name) => {
        const key = name.trim();
        if (key) setSavedKits((kits) => ({ ...kits, [key]: customKit }));
      },
      loadSavedKit: (name) => setCustomKit(Object.hasOwn(savedKits, name) ? savedKits[name] : {}),
      deleteSavedKit: (name) =>
        setSavedKits((kits) => {
          const next = { ...kits };
          delete next[name];
          return next;
        }),
      fetchOneShotCatalog,
      loadKitBuffers,
      toggleOneShotPreview: (url) => preview.toggle(url),
    }),
    [kitId, customKit, savedKits, oneShotCatalog, previewingShot, selectKit, randomizeKit, fetchOneShotCatalog, loadKitBuffers, preview],
  );
}
