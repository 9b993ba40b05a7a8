// A stand-in for the workbench in browser tests: mounts the audition's views
// and hooks around a given loop and analysis, and records what reaches the
// native side through a fake bridge backend.
import { createRoot, type Root } from 'react-dom/client';
import { act } from 'react';
import type { AudioLike, GrooveAnalysis } from '../../page/engine';
import { AuditionControls } from '../../page/src/audition/AuditionControls';
import { AuditionMixer } from '../../page/src/audition/AuditionMixer';
import { CustomKitPanel } from '../../page/src/audition/CustomKitPanel';
import { PLAY_LABELS, PlayButton } from '../../page/src/audition/PlayButton';
import { useAudioExportBytes } from '../../page/src/audition/useAudioExportBytes';
import { useAudition, type Audition } from '../../page/src/audition/useAudition';
import { useKits, type KitState } from '../../page/src/audition/useKits';
import { useMixLevels } from '../../page/src/audition/useMixLevels';

export interface Sent {
  type: string;
  at: number;
  [field: string]: unknown;
}

export interface FakeBackend {
  sent: Sent[];
  /** Stamps each message with this clock as well (field "clock"), when set. */
  clock?: () => number;
  /** Answers a "stretchAudio" request; the default answers nothing. */
  onStretch: (request: Sent) => void;
  waitFor(type: string, count?: number, ms?: number): Promise<Sent>;
  uninstall(): void;
}

/** Installs window.__JUCE__.backend and the desktop bridge object, recording every "ksToNative" message. */
export function installFakeBackend(): FakeBackend {
  const w = window as unknown as { __JUCE__?: unknown; corvelDesktop?: unknown };
  const fake: FakeBackend = {
    sent: [],
    onStretch: () => {},
    async waitFor(type, count = 1, ms = 15000) {
      const t0 = performance.now();
      for (;;) {
        const hits = fake.sent.filter((m) => m.type === type);
        if (hits.length >= count) return hits[count - 1];
        if (performance.now() - t0 > ms) throw new Error(`no "${type}" #${count} within ${ms} ms; sent: ${fake.sent.map((m) => m.type).join(', ')}`);
        await new Promise((r) => setTimeout(r, 5));
      }
    },
    uninstall() {
      delete w.__JUCE__;
      delete w.corvelDesktop;
    },
  };
  // What the page document's inline script defines: each call one "ksToNative" message.
  const emit = (type: string, args?: Record<string, unknown>) =>
    (w.__JUCE__ as { backend: { emitEvent(n: string, p: unknown): void } }).backend.emitEvent('ksToNative', { type, ...args });
  w.corvelDesktop = {
    startDragMidi: (p: Record<string, unknown>) => emit('dragExport', p),
    saveMidi: (p: Record<string, unknown>) => emit('saveExport', p),
    stretch: (r: Record<string, unknown>) => emit('stretchAudio', r),
    preview: {
      buffer: (a: Record<string, unknown>) => emit('previewBuffer', a),
      play: (a: Record<string, unknown>) => emit('previewPlay', a),
      shot: (a: Record<string, unknown>) => emit('previewShot', a),
      stop: () => emit('previewStop'),
    },
  };
  w.__JUCE__ = {
    backend: {
      emitEvent(name: string, payload: Record<string, unknown>) {
        if (name !== 'ksToNative') return;
        const m = { ...payload, at: performance.now(), clock: fake.clock?.() } as unknown as Sent;
        fake.sent.push(m);
        if (m.type === 'stretchAudio') fake.onStretch(m);
      },
      addEventListener() {},
    },
  };
  return fake;
}

/** Sends a stretch answer the way the bridge client re-dispatches it. */
export function answerStretch(detail: Record<string, unknown>): void {
  window.dispatchEvent(new CustomEvent('vexlo-stretch-result', { detail }));
}

export interface HostProps {
  buffer: AudioLike | null;
  analysis: GrooveAnalysis | null;
  sourceBpm: number;
  hostBpm?: number;
  mapId?: string;
}

export interface HostHandle {
  audition: Audition;
  kits: KitState;
  exportBytes: Uint8Array | null;
}

function Host(props: HostProps & { expose: (h: HostHandle) => void }) {
  const kits = useKits();
  const [mixLevels, setMixLevels] = useMixLevels();
  const audition = useAudition({
    buffer: props.buffer,
    exportAnalysis: props.analysis,
    sourceBpm: props.sourceBpm,
    active: true,
    mixLevels,
    kitId: kits.kitId,
    customKit: kits.customKit,
    loadKitBuffers: kits.loadKitBuffers,
  });
  const exportBytes = useAudioExportBytes({
    mapId: props.mapId ?? 'gm',
    buffer: props.buffer,
    exportAnalysis: props.analysis,
    mixLevels,
    loadKitBuffers: kits.loadKitBuffers,
  });
  props.expose({ audition, kits, exportBytes });
  return (
    <div style={{ width: 900 }}>
      <PlayButton mode="loop" label={PLAY_LABELS.loop} playMode={audition.playMode} disabled={!props.buffer} onPlay={(m) => void audition.startAudition(m)} />
      <AuditionControls audition={audition} kits={kits} sourceBpm={props.sourceBpm} hostBpm={props.hostBpm ?? 0} />
      <AuditionMixer graph={audition.graph} mixLevels={mixLevels} setMixLevels={setMixLevels} active={audition.playMode !== null} />
      {kits.kitId === 'custom' && <CustomKitPanel kits={kits} />}
    </div>
  );
}

export interface Mounted {
  el: HTMLElement;
  handle: () => HostHandle;
  render(props: HostProps): Promise<void>;
  unmount(): Promise<void>;
  /** The first button whose text is `text`. */
  button(text: string): HTMLButtonElement;
  /** The same, once it shows (React renders after the player's messages). */
  waitForButton(text: string): Promise<HTMLButtonElement>;
}

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

export async function mountHost(props: HostProps): Promise<Mounted> {
  const el = document.createElement('div');
  document.body.appendChild(el);
  const root: Root = createRoot(el);
  let handle: HostHandle | null = null;
  const m: Mounted = {
    el,
    handle: () => handle!,
    async render(p) {
      await act(async () => root.render(<Host {...p} expose={(h) => (handle = h)} />));
    },
    async unmount() {
      await act(async () => root.unmount());
      el.remove();
    },
    button(text) {
      const b = Array.from(el.querySelectorAll('button')).find((x) => x.textContent === text);
      if (!b) throw new Error(`no button "${text}"`);
      return b;
    },
    async waitForButton(text) {
      for (let i = 0; i < 500; i++) {
        const b = Array.from(el.querySelectorAll('button')).find((x) => x.textContent === text);
        if (b) return b;
        await settle(10);
      }
      return m.button(text);
    },
  };
  await m.render(props);
  return m;
}

/** Lets React and timers run. */
export const settle = (ms = 0) => new Promise((r) => setTimeout(r, ms));
