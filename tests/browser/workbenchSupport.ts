// Mounts the workbench alone in the test page and records what it reports.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { encodeWav, type ExportPayload } from '../../page/engine';
import { renderGroove, rockBeat } from '../../page/engine/testing';
import type { EditState } from '../../page/src/workbench/editState';
import { GrooveWorkbench, type GrooveWorkbenchProps, type SourceAudio } from '../../page/src/workbench/GrooveWorkbench';
import '../../page/src/index.css';

export interface MountedWorkbench {
  root: HTMLElement;
  sources: SourceAudio[];
  edits: EditState[];
  exports: (ExportPayload | null)[];
  update(props: Partial<GrooveWorkbenchProps>): void;
  unmount(): void;
}

/** Mounts and waits for the first render and its effects. */
export async function mountWorkbench(initial: Partial<GrooveWorkbenchProps> = {}): Promise<MountedWorkbench> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  const sources: SourceAudio[] = [];
  const edits: EditState[] = [];
  const exports: (ExportPayload | null)[] = [];
  let props: GrooveWorkbenchProps = {
    loadRequest: null,
    restoreState: null,
    active: true,
    hostBpm: 0,
    onSourceAudio: (s) => sources.push(s),
    onEditState: (e) => edits.push(e),
    onExportState: (p) => exports.push(p),
    ...initial,
  };
  const render = () => root.render(createElement(GrooveWorkbench, props));
  render();
  await waitFor(() => host.querySelector('[data-workbench]') && exports.length > 0, 'the workbench');
  return {
    root: host,
    sources,
    edits,
    exports,
    update(next) {
      props = { ...props, ...next };
      render();
    },
    unmount() {
      root.unmount();
      host.remove();
    },
  };
}

export async function waitFor<T>(probe: () => T | null | undefined | false, what: string, ms = 15_000): Promise<T> {
  const t0 = performance.now();
  for (;;) {
    const v = probe();
    if (v) return v;
    if (performance.now() - t0 > ms) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** A synthesised rock loop, as WAV bytes. */
export function loopWav(bars = 2, bpm = 120, seed = 3): ArrayBuffer {
  const seconds = (bars * 4 * 60) / bpm;
  const buf = renderGroove(rockBeat(bpm, bars, { hats: 8 }), { sampleRate: 44100, duration: seconds, channels: 1, noise: 0.002, seed });
  const bytes = encodeWav(buf);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

/** Lets React commit and run its effects. */
export function settle(): Promise<void> {
  return new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
}

/** Waits for the analysis views, then for the effects after them. */
export async function analysed(root: HTMLElement): Promise<void> {
  await waitFor(() => root.querySelector('[data-stats]'), 'the analysis views');
  await settle();
}

export const text = (root: HTMLElement, selector: string) => root.querySelector(selector)?.textContent ?? null;

/** Sets a form control's value the way a user's input does, so React sees the change. */
export function setControlValue(el: HTMLInputElement | HTMLSelectElement, value: string): void {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
}

/** The same loop as an AIFF file (16-bit big-endian samples, 44.1 kHz). */
export function loopAiff(bars = 2, bpm = 120, seed = 3): ArrayBuffer {
  const wav = new Uint8Array(loopWav(bars, bpm, seed));
  const pcm = wav.subarray(44);
  const channels = wav[22];
  const frames = pcm.length / 2 / channels;
  const commSize = 18;
  const ssndSize = 8 + pcm.length;
  const total = 4 + (8 + commSize) + (8 + ssndSize);
  const out = new Uint8Array(8 + total);
  const v = new DataView(out.buffer);
  const put = (at: number, s: string) => [...s].forEach((c, i) => (out[at + i] = c.charCodeAt(0)));
  put(0, 'FORM');
  v.setUint32(4, total);
  put(8, 'AIFF');
  put(12, 'COMM');
  v.setUint32(16, commSize);
  v.setUint16(20, channels);
  v.setUint32(22, frames);
  v.setUint16(26, 16);
  out.set([0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0], 28); // 44,100 as an 80-bit extended number
  put(38, 'SSND');
  v.setUint32(42, ssndSize);
  for (let i = 0; i < pcm.length; i += 2) {
    out[54 + i] = pcm[i + 1];
    out[54 + i + 1] = pcm[i];
  }
  return out.buffer;
}
