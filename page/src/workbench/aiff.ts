// AIFF and AIFF-C files re-wrapped as WAV files before decoding. Browsers'
// own AIFF support varies (Chromium has none; the Linux web view's stalls at
// times), while every engine decodes WAV and resamples it to the working
// rate. Only the container changes: the samples keep their values.

const ascii = (b: Uint8Array, at: number) => String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);

/** True when the bytes begin like an AIFF or AIFF-C file. */
export function isAiff(bytes: Uint8Array): boolean {
  return bytes.length >= 12 && ascii(bytes, 0) === 'FORM' && (ascii(bytes, 8) === 'AIFF' || ascii(bytes, 8) === 'AIFC');
}

/** The 80-bit IEEE extended number at the offset (the sample rate of COMM). */
function extended(view: DataView, at: number): number {
  const exp = view.getUint16(at) & 0x7fff;
  const sign = view.getUint16(at) & 0x8000 ? -1 : 1;
  const hi = view.getUint32(at + 2);
  const lo = view.getUint32(at + 6);
  if (exp === 0 && hi === 0 && lo === 0) return 0;
  return sign * (hi * 2 ** (exp - 16383 - 31) + lo * 2 ** (exp - 16383 - 63));
}

interface Format {
  channels: number;
  frames: number;
  bits: number;
  rate: number;
  /** "NONE" big-endian integers, "sowt" little-endian integers, "fl32" big-endian floats. */
  coding: 'NONE' | 'sowt' | 'fl32';
}

/**
 * The WAV file holding the same samples as an AIFF or AIFF-C file (integer
 * samples of 8 to 32 bits, big- or little-endian, or 32-bit floats), or null
 * when the file is not one or is damaged. Never throws.
 */
export function aiffToWav(bytes: Uint8Array): Uint8Array | null {
  try {
    if (!isAiff(bytes)) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const aifc = ascii(bytes, 8) === 'AIFC';
    let format: Format | null = null;
    let data: Uint8Array | null = null;
    const end = Math.min(bytes.length, 8 + view.getUint32(4));
    for (let at = 12; at + 8 <= end; ) {
      const id = ascii(bytes, at);
      const size = view.getUint32(at + 4);
      const body = at + 8;
      if (id === 'COMM' && size >= 18 && body + 18 <= bytes.length) {
        const coding = aifc && size >= 22 && body + 22 <= bytes.length ? ascii(bytes, body + 18) : 'NONE';
        const known = coding === 'NONE' || coding === 'twos' ? 'NONE' : coding === 'sowt' ? 'sowt' : coding.toLowerCase() === 'fl32' ? 'fl32' : null;
        if (!known) return null;
        format = {
          channels: view.getUint16(body),
          frames: view.getUint32(body + 2),
          bits: known === 'fl32' ? 32 : view.getUint16(body + 6),
          rate: extended(view, body + 8),
          coding: known,
        };
      } else if (id === 'SSND' && body + 8 <= bytes.length) {
        const start = body + 8 + view.getUint32(body);
        data = bytes.subarray(Math.min(start, bytes.length), Math.min(body + size, bytes.length));
      }
      at = body + size + (size & 1);
    }
    if (!format || !data) return null;
    const { channels, bits, coding } = format;
    const rate = Math.round(format.rate);
    const width = Math.ceil(bits / 8);
    if (channels < 1 || width < 1 || width > 4 || !(rate > 0 && rate < 2 ** 32)) return null;
    const frames = Math.min(format.frames, Math.floor(data.length / (width * channels)));
    const dataBytes = frames * channels * width;

    const out = new Uint8Array(44 + dataBytes);
    const w = new DataView(out.buffer);
    const put = (at: number, text: string) => {
      for (let i = 0; i < 4; i++) out[at + i] = text.charCodeAt(i);
    };
    put(0, 'RIFF');
    w.setUint32(4, 36 + dataBytes, true);
    put(8, 'WAVE');
    put(12, 'fmt ');
    w.setUint32(16, 16, true);
    w.setUint16(20, coding === 'fl32' ? 3 : 1, true);
    w.setUint16(22, channels, true);
    w.setUint32(24, rate, true);
    w.setUint32(28, rate * channels * width, true);
    w.setUint16(32, channels * width, true);
    w.setUint16(34, width * 8, true);
    put(36, 'data');
    w.setUint32(40, dataBytes, true);
    for (let i = 0; i < dataBytes; i += width) {
      for (let k = 0; k < width; k++) {
        // WAV is little-endian; 8-bit WAV samples are unsigned.
        const src = coding === 'sowt' ? data[i + k] : data[i + width - 1 - k];
        out[44 + i + k] = width === 1 && coding !== 'fl32' ? (src + 128) & 0xff : src;
      }
    }
    return out;
  } catch {
    return null;
  }
}
