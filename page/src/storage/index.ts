// The page's settings in browser storage, all under "corvel." keys. Storage
// can be missing, blocked or full: a failed read counts as nothing stored and
// a failed write is ignored, so a setting is never worth an exception.

export const STORAGE_KEYS = {
  theme: 'corvel.theme',
  tour: 'corvel.kestrin.tour',
  map: 'corvel.kestrin.map',
  kit: 'corvel.kestrin.kit',
  customKit: 'corvel.kestrin.customkit',
  customKits: 'corvel.kestrin.customkits',
  mix: 'corvel.kestrin.mix',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

function store(): Storage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function readStored(key: StorageKey): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: StorageKey, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // quota or privacy mode: the setting just isn't kept
  }
}

export function removeStored(key: StorageKey): void {
  try {
    store()?.removeItem(key);
  } catch {
    // as above
  }
}

/** Parsed JSON under the key, or null when nothing usable is stored. Callers validate the shape. */
export function readStoredJson(key: StorageKey): unknown {
  const text = readStored(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function writeStoredJson(key: StorageKey, value: unknown): void {
  writeStored(key, JSON.stringify(value));
}
