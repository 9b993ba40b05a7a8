// The workbench's way to the bridge helpers it uses.
import { encodeWav, type AudioLike, type ExportPayload } from '../../engine';

const SLICE = 32768;

/** Standard base64 of the bytes, built slice by slice so large files fit the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return btoa(text);
}

export function wavToBase64(buffer: AudioLike): string {
  return bytesToBase64(encodeWav(buffer));
}

export interface ExportBridge {
  startDragMidi(payload: ExportPayload): void;
  saveMidi(payload: ExportPayload): void;
}

export function getDesktopBridge(): ExportBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { corvelDesktop?: ExportBridge }).corvelDesktop;
}
