import { describe, expect, it } from 'vitest';
import { createAudioBuffer, mixLayers, type AudioLike, type Hit } from '../../engine';
import { wavToBase64, wavToBase64Sliced, type AudioSlices } from '../bridge';
import { AuditionPlayer, nativeMix, type AuditionInputs } from './auditionPlayer';

const SR = 1000;

/** A fake audio context whose clock the test moves, recording every source. */
class FakeContext {
  currentTime = 0;
  closed = false;
  sources: FakeSource[] = [];
  resume = async () => {};
  close = async () => void (this.closed = true);
  createGain = () => ({ gain: { value: 1, setTargetAtTime() {} }, connect: (n: unknown) => n });
  createAnalyser = () => ({ fftSize: 0, connect: (n: unknown) => n });
  createBufferSource = () => {
    const s = new FakeSource();
    this.sources.push(s);
    return s;
  };
}

class FakeSource {
  buffer: AudioLike | null = null;
  loop = false;
  started: [number, number] | null = null;
  stopped = false;
  connect() {}
  disconnect() {}
  start(when: number, offset: number) {
    this.started = [when, offset];
  }
  stop() {
    this.stopped = true;
  }
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const loop = (seconds = 4, value = 0.5) => {
  const b = createAudioBuffer(1, seconds * SR, SR);
  b.getChannelData(0).fill(value);
  return b;
};
const hit = (time: number): Hit => ({ time, velocity: 127, amp: 1, tilt: 0, band: 'low', voices: ['low'], vels: {}, gridIndex: 0, devMs: 0, devTicks: 0 });

function setup(
  overrides: Partial<AuditionInputs> = {},
  stretch?: (b: AudioLike, r: number) => Promise<AudioLike>,
  toBase64?: (b: AudioLike | AudioSlices) => string | Promise<string>,
) {
  const ctx = new FakeContext();
  const messages: { type: string; [k: string]: unknown }[] = [];
  const mixes: AudioLike[] = [];
  const kick = createAudioBuffer(1, 1, SR);
  kick.getChannelData(0)[0] = 1;
  const player = new AuditionPlayer(
    { buffer: loop(), analysis: { onsets: [hit(0.5)] }, levels: { loop: 1, midi: 1, master: 1 }, loadKit: async () => ({ low: kick }), ...overrides },
    {
      createContext: () => ctx as unknown as AudioContext,
      stretch: stretch ?? (async (b) => b),
      native: {
        buffer: (m) => messages.push({ type: 'previewBuffer', ...m }),
        play: (m) => messages.push({ type: 'previewPlay', ...m }),
        stop: () => messages.push({ type: 'previewStop' }),
      },
      toBase64: (b) => {
        // Whole buffers here: no test loop peaks above the ceiling.
        mixes.push(b as AudioLike);
        return toBase64 ? toBase64(b) : `wav${mixes.length}`;
      },
      onChange: () => {},
      requestFrame: () => 1,
      cancelFrame: () => {},
    },
  );
  const live = () => ctx.sources.filter((s) => s.started && !s.stopped);
  return { ctx, player, messages, mixes, live };
}

describe('AuditionPlayer', () => {
  it('sends the mix, then plays it at the start position; the same button pauses', async () => {
    const { player, messages, mixes, live } = setup({ levels: { loop: 0.5, midi: 1, master: 1.5 } });
    await player.startAudition('loop');
    expect(messages).toEqual([
      { type: 'previewBuffer', base64: 'wav1', loopEndSec: 4 },
      { type: 'previewPlay', offsetSec: 0 },
    ]);
    // A mono loop goes to both sides at loop level × master.
    expect([mixes[0].numberOfChannels, mixes[0].getChannelData(1)[7]]).toEqual([2, 0.375]);
    expect(live().length).toBe(1);
    expect(player.playMode).toBe('loop');
    await player.startAudition('loop');
    expect(player.playMode).toBeNull();
    expect(live()).toEqual([]);
    expect(messages.at(-1)).toEqual({ type: 'previewStop' });
  });

  it('resumes a paused loop where it stopped, while the groove starts at the marker', async () => {
    const { ctx, player, messages } = setup();
    player.setAuditionStart(0.25);
    await player.startAudition('loop');
    ctx.currentTime = 0.03 + 1.5 - 0.25;
    player.stopAudition();
    expect(player.resumePosition).toBeCloseTo(1.5, 9);
    await player.startAudition('loop');
    expect(messages.at(-1)!.offsetSec).toBeCloseTo(1.5, 9);
    await player.startAudition('groove');
    expect(messages.at(-1)).toEqual({ type: 'previewPlay', offsetSec: 0.25 });
  });

  it('counts no time for a stop within the first 30 ms', async () => {
    const { ctx, player } = setup();
    player.setAuditionStart(1);
    await player.startAudition('loop');
    ctx.currentTime = 0.02;
    player.stopAudition();
    expect(player.resumePosition).toBe(1);
  });

  it('plays a stretched loop at offset position ÷ ratio and restarts exactly at a clicked position', async () => {
    const stretched = loop(2);
    const { ctx, player, messages } = setup({}, async () => stretched);
    player.appliedRatio = 2;
    player.resumePosition = 3;
    await player.startAudition('both');
    expect(messages.slice(-2)).toEqual([
      { type: 'previewBuffer', base64: 'wav1', loopEndSec: 2 },
      { type: 'previewPlay', offsetSec: 0 },
    ]);
    ctx.currentTime = 1;
    player.setAuditionStart(3.5);
    await Promise.resolve();
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(player.playMode).toBe('both');
    expect(messages.at(-1)).toEqual({ type: 'previewPlay', offsetSec: 1.75 });
  });

  it('sends a mix it wrote before again as it was, and writes anew when a level, the ratio or the loop changes', async () => {
    const stretched = loop(2);
    const kit = { low: createAudioBuffer(1, 1, SR) }; // the kit library hands out one object per kit
    const { player, messages, mixes } = setup({ loadKit: async () => kit }, async (b, r) => (r === 1 ? b : stretched));
    const play = async (mode: 'loop' | 'both') => {
      await player.startAudition(mode);
      const sent = messages.filter((m) => m.type === 'previewBuffer').at(-1)!.base64;
      player.stopAudition();
      return sent;
    };
    expect([await play('loop'), await play('both'), await play('loop'), await play('both')]).toEqual(['wav1', 'wav2', 'wav1', 'wav2']);
    player.inputs = { ...player.inputs, levels: { loop: 0.5, midi: 1, master: 1 } };
    expect(await play('loop')).toBe('wav3');
    player.appliedRatio = 2;
    expect([await play('both'), await play('both')]).toEqual(['wav4', 'wav4']);
    player.bufferChanged(loop(3));
    player.appliedRatio = 1;
    expect(await play('loop')).toBe('wav5');
    expect(mixes.length).toBe(5);
  });

  it('does not start a groove without an analysis and leaves nothing running', async () => {
    const { player, messages, live } = setup({ analysis: null });
    await player.startAudition('groove');
    expect([player.playMode, messages, live()]).toEqual([null, [], []]);
  });

  it('stops and returns every position to 0 when a new loop arrives', async () => {
    const { ctx, player, live } = setup();
    player.setAuditionStart(2);
    await player.startAudition('loop');
    ctx.currentTime = 1;
    player.bufferChanged(loop(3));
    expect([player.playMode, player.auditionStart, player.resumePosition, player.playPosition, live().length]).toEqual([null, 0, 0, 0, 0]);
  });

  describe('overlapping starts', () => {
    it.each([
      ['the older start finishes its wait last', [0, 1]],
      ['the older start finishes its wait first', [1, 0]],
    ])('only the newest plays when %s', async (_, order) => {
      const waits = [deferred<AudioLike>(), deferred<AudioLike>()];
      let calls = 0;
      const { player, messages, live } = setup({}, () => waits[calls++].promise);
      player.appliedRatio = 1.25;
      const first = player.startAudition('loop');
      const second = player.startAudition('both');
      for (const i of order.slice().reverse()) waits[i].resolve(loop(3));
      await Promise.all([first, second]);
      expect(player.playMode).toBe('both');
      expect(live().length).toBe(2);
      expect(messages.map((m) => m.type)).toEqual(['previewBuffer', 'previewPlay']);
    });

    it('a stop while a start waits for its kit leaves nothing playing', async () => {
      const kit = deferred<{}>();
      const { player, messages, live } = setup({ loadKit: () => kit.promise });
      const start = player.startAudition('groove');
      await new Promise((r) => setTimeout(r, 0));
      player.stopAudition();
      kit.resolve({});
      await start;
      expect([player.playMode, messages, live()]).toEqual([null, [], []]);
    });

    it('a start overtaken by another start while playing leaves only the new sources', async () => {
      const { player, live, ctx } = setup();
      await player.startAudition('loop');
      await player.startAudition('groove');
      await player.startAudition('both');
      expect(live().length).toBe(2);
      expect(ctx.sources.filter((s) => s.stopped).length).toBe(2);
    });

    it('a stop while the mix is being written leaves nothing playing and sends nothing', async () => {
      const written = deferred<string>();
      const { player, messages, live } = setup({}, undefined, () => written.promise);
      const start = player.startAudition('loop');
      await new Promise((r) => setTimeout(r, 0));
      player.stopAudition();
      written.resolve('wav');
      await start;
      expect([player.playMode, messages, live()]).toEqual([null, [], []]);
    });
  });

  describe('nativeMix', () => {
    const wave = (ch: number, peak: number) => {
      const b = createAudioBuffer(ch, 64, SR);
      for (let c = 0; c < ch; c++) b.getChannelData(c).set(Array.from({ length: 64 }, (_, i) => peak * Math.sin(i * (0.3 + c)) ** 3));
      return b;
    };
    it.each([
      ['a mono loop at unity', [{ buffer: wave(1, 0.9), gain: 1 }], 1, true],
      ['a stereo loop at unity', [{ buffer: wave(2, 0.98), gain: 1 }], 1, true],
      ['a stereo loop above the ceiling', [{ buffer: wave(2, 1.2), gain: 1 }], 1, 'scaled'],
      ['a mono loop above the ceiling', [{ buffer: wave(1, 3), gain: 1 }], 1, 'scaled'],
      ['a loop at another level', [{ buffer: wave(2, 0.5), gain: 1.25 }], 1, false],
      ['a loop under another master', [{ buffer: wave(1, 0.5), gain: 1 }], 0.8, false],
      ['three channels', [{ buffer: wave(3, 0.5), gain: 1 }], 1, false],
      ['two layers', [{ buffer: wave(2, 0.5), gain: 1 }, { buffer: wave(1, 0.4), gain: 1 }], 1, false],
    ])('writes the file mixLayers gives for %s', async (_, layers, master, kind) => {
      const mix = nativeMix(layers, master);
      expect(await wavToBase64Sliced(mix, async () => {}, 9)).toBe(wavToBase64(mixLayers(layers, master)!));
      const how = 'channelFrames' in mix ? 'scaled' : mix.getChannelData(0) === layers[0].buffer.getChannelData(0);
      expect(how).toBe(kind);
    });
  });

  it('closes its context and stops its sources when disposed', async () => {
    const { ctx, player, live } = setup();
    await player.startAudition('both');
    player.dispose();
    expect([live().length, ctx.closed]).toEqual([0, true]);
  });
});
