// Makes every built-in sound and the logo from scratch:
//   npx tsx scripts/content/generate.ts           writes them under resources/
//   npx tsx scripts/content/generate.ts --check   only compares, exits 1 on any difference
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { KIT_IDS, VOICE_NAMES, synthKitVoice, type KitId, type VoiceName } from './drums.ts';
import { STARTER_GROOVES, renderGroove, starterStem } from './loops.ts';
import { renderLogoPng } from './logo.ts';
import { encodeMonoWav } from './wav.ts';

export const REPO_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export const kitSamplePath = (kit: KitId, voice: VoiceName) => `resources/kits/${kit}/${voice}.wav`;

/** Every generated file by its path from the repository root. */
export function generateContent(): Map<string, Uint8Array> {
  const files = new Map<string, Uint8Array>();
  const kits = new Map<KitId, Record<VoiceName, Float64Array>>();
  for (const kit of KIT_IDS) {
    const voices = {} as Record<VoiceName, Float64Array>;
    for (const voice of VOICE_NAMES) {
      voices[voice] = synthKitVoice(kit, voice);
      files.set(kitSamplePath(kit, voice), encodeMonoWav(voices[voice]));
    }
    kits.set(kit, voices);
  }
  for (const groove of STARTER_GROOVES) {
    const samples = kits.get(groove.kit)!;
    files.set(`resources/starters/${starterStem(groove)}.wav`, encodeMonoWav(renderGroove(groove, samples)));
  }
  files.set('resources/logo-cropped.png', renderLogoPng());
  return files;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Paths whose committed bytes differ from a fresh generation (missing files count). */
export function differingFiles(root = REPO_ROOT): string[] {
  const bad: string[] = [];
  for (const [path, bytes] of generateContent()) {
    let existing: Uint8Array | null = null;
    try {
      existing = readFileSync(join(root, path));
    } catch {
      existing = null;
    }
    if (!existing || !sameBytes(existing, bytes)) bad.push(path);
  }
  return bad;
}

function main(): void {
  if (process.argv.includes('--check')) {
    const bad = differingFiles();
    if (bad.length > 0) {
      console.error(`content differs from a fresh generation:\n  ${bad.join('\n  ')}`);
      process.exit(1);
    }
    console.log('content matches a fresh generation');
    return;
  }
  let total = 0;
  for (const [path, bytes] of generateContent()) {
    const full = join(REPO_ROOT, path);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, bytes);
    total += bytes.length;
    console.log(`${path}  ${bytes.length} bytes`);
  }
  console.log(`total ${total} bytes`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
