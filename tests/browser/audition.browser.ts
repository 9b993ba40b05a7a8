// The audition, kits and mixer in a real Chromium, mounted on their own with
// a fake native backend.
import { act } from 'react';
import { analyzeGroove, createAudioBuffer, encodeWav, renderAudioExport, type AudioLike } from '../../page/engine';
import { renderGroove, rockBeat } from '../../page/engine/testing';
import { STORAGE_KEYS } from '../../page/src/storage';
import { assert, assertClose, assertEqual } from './assert';
import { answerStretch, installFakeBackend, mountHost, settle, type Mounted } from './auditionHost';

const BPM = 120;

function loop(seconds = 4): AudioLike {
  return renderGroove(rockBeat(BPM, seconds / 2), { duration: seconds });
}

function base64Of(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(s);
}

function bytesOf(base64: string): Uint8Array {
  const bin = atob(base64);
  return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}

function typeInto(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const tempoField = (m: Mounted) => m.el.querySelector<HTMLInputElement>('input[aria-label="audition tempo in BPM"]')!;

async function withHost(work: (m: Mounted, fake: ReturnType<typeof installFakeBackend>, buffer: AudioLike) => Promise<void>, seconds = 4) {
  localStorage.clear();
  const fake = installFakeBackend();
  const buffer = loop(seconds);
  const m = await mountHost({ buffer, analysis: analyzeGroove(buffer, BPM), sourceBpm: BPM });
  try {
    await work(m, fake, buffer);
  } finally {
    await m.unmount();
    fake.uninstall();
  }
}

async function setTempoByField(m: Mounted, text: string) {
  const input = tempoField(m);
  await act(async () => input.focus());
  await act(async () => typeInto(input, text));
  await act(async () => input.blur());
}

export async function auditionAtAnotherTempoPlaysTheNativeStretch() {
  await withHost(async (m, fake, buffer) => {
    fake.onStretch = (req) => {
      const out = createAudioBuffer(2, Math.round(buffer.length / (req.ratio as number)), buffer.sampleRate);
      out.getChannelData(0).fill(0.25);
      setTimeout(() => answerStretch({ reqId: 'someone else', base64: 'AAAA' }), 5);
      setTimeout(() => answerStretch({ reqId: req.reqId, base64: base64Of(encodeWav(out)) }), 20);
    };
    await setTempoByField(m, '150');
    assertEqual(tempoField(m).value, '150', 'tempo field');
    m.button('▶ Play loop').click();
    const req = await fake.waitFor('stretchAudio');
    assertEqual(req.ratio, 1.25, 'ratio');
    assert(/^[0-9a-z]+$/.test(req.reqId as string), `reqId ${req.reqId}`);
    assertEqual(bytesOf(req.base64 as string).length, 44 + buffer.length * 2, 'request WAV size (mono 16-bit)');
    const buf = await fake.waitFor('previewBuffer');
    const play = await fake.waitFor('previewPlay');
    assertClose(buf.loopEndSec as number, 3.2, 1e-6, 'mix duration');
    assertEqual(play.offsetSec, 0, 'offset');
    // The mix is the native result (0.25 everywhere) at unity levels.
    const mix = bytesOf(buf.base64 as string);
    assertEqual(new DataView(mix.buffer).getInt16(44 + 1000, true), Math.floor(0.25 * 32767 + 0.5), 'mix sample');
    assertEqual(fake.sent.filter((x) => x.type === 'stretchAudio').length, 1, 'one request');
    await settle(50);
    assertEqual((await m.waitForButton('⏸ Pause')).dataset.play, 'loop', 'playing button');
  });
}

export async function anErrorAnswerFallsBackToTheLocalStretchAtOnce() {
  await withHost(async (m, fake, buffer) => {
    fake.onStretch = (req) => setTimeout(() => answerStretch({ reqId: req.reqId, error: 'bad request' }), 10);
    await setTempoByField(m, '96');
    m.button('▶ Play loop').click();
    const req = await fake.waitFor('stretchAudio');
    const buf = await fake.waitFor('previewBuffer', 1, 10000);
    assertEqual(req.ratio, 0.8, 'ratio');
    assertClose(buf.loopEndSec as number, buffer.length / 0.8 / buffer.sampleRate, 1e-6, 'locally stretched length');
    // A second audition at that tempo comes from the cache: no new request.
    await fake.waitFor('previewPlay');
    (await m.waitForButton('⏸ Pause')).click();
    m.button('♪ Play MIDI').click();
    await fake.waitFor('previewPlay', 2);
    assertEqual(fake.sent.filter((x) => x.type === 'stretchAudio').length, 1, 'requests');
  });
}

export async function pausedLoopResumesWhereItStoppedWhileMidiStartsAtTheMarker() {
  // Times are read on the audition's own audio clock, which it counts in.
  let ctx: AudioContext | null = null;
  const RealContext = window.AudioContext;
  window.AudioContext = class extends RealContext {
    constructor(options?: AudioContextOptions) {
      super(options);
      ctx = this;
    }
  };
  try {
    await withHost(async (m, fake) => {
      fake.clock = () => ctx?.currentTime ?? NaN;
      await act(async () => m.handle().audition.setAuditionStart(0.25));
      m.button('▶ Play loop').click();
      const first = await fake.waitFor('previewPlay');
      assertEqual(first.offsetSec, 0.25, 'loop starts at the marker after it was set');
      await settle(1500);
      (await m.waitForButton('⏸ Pause')).click();
      const stop = await fake.waitFor('previewStop');
      m.button('▶ Play loop').click();
      const resumed = await fake.waitFor('previewPlay', 2);
      // The sources started 30 ms after the start's clock reading; the stop's reading ends the play.
      const played = (stop.clock as number) - ((first.clock as number) + 0.03);
      assert(played > 1.4, `played ${played} s`);
      assertClose(resumed.offsetSec as number, 0.25 + played, 0.05, 'resumed where it stopped');
      (await m.waitForButton('⏸ Pause')).click();
      m.button('♪ Play MIDI').click();
      const midi = await fake.waitFor('previewPlay', 3);
      assertEqual(midi.offsetSec, 0.25, 'MIDI starts at the marker');
      await settle(50);
      assertEqual((await m.waitForButton('⏸ Pause')).dataset.play, 'groove', 'playing');
    });
  } finally {
    window.AudioContext = RealContext;
  }
}

export async function theSpaceKeyIsLeftToTextFields() {
  await withHost(async (m, fake) => {
    const space = (target: EventTarget) => {
      const e = new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const field = tempoField(m);
    await act(async () => field.focus());
    assertEqual(space(field), false, 'space in the tempo field');
    await act(async () => field.blur());

    const menu = m.el.querySelector<HTMLSelectElement>('select[aria-label="audition kit"]')!;
    await act(async () => {
      menu.value = 'custom';
      menu.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await act(async () => m.button('Save kit…').click());
    const name = m.el.querySelector<HTMLInputElement>('input[aria-label="kit name"]')!;
    assert(document.activeElement === name, 'name field focused');
    assertEqual(space(name), false, 'space in the kit-name field');
    await settle(100);
    assertEqual(fake.sent.filter((x) => x.type.startsWith('preview')).length, 0, 'nothing played');

    await act(async () => name.blur());
    assertEqual(space(document.body), true, 'space elsewhere');
    await fake.waitFor('previewPlay');
    assertEqual(space(document.body), true, 'space again');
    await fake.waitFor('previewStop');
    // An auto-repeat or a held modifier is not ours.
    const repeat = new KeyboardEvent('keydown', { code: 'Space', repeat: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(repeat);
    const ctrl = new KeyboardEvent('keydown', { code: 'Space', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(ctrl);
    assertEqual([repeat.defaultPrevented, ctrl.defaultPrevented], [false, false], 'repeat and ctrl');
  });
}

export async function faderDragSetsLevelsAndStoresThem() {
  await withHost(async (m) => {
    const strip = m.el.querySelector<HTMLElement>('[data-strip="midi"]')!;
    const slot = strip.querySelector<HTMLElement>('.ksvu-slot')!;
    const readout = () => strip.querySelector('.ksvu-db')!.textContent;
    const stored = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.mix) ?? 'null');
    const r = slot.getBoundingClientRect();
    const y = r.top + r.height / 2;
    await act(async () => {
      slot.dispatchEvent(new MouseEvent('mousedown', { clientX: r.right, clientY: y, bubbles: true, button: 0 }));
    });
    assertEqual(readout(), '+3.5 dB', 'right end');
    await act(async () => {
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left - 40, clientY: y }));
    });
    assertEqual(readout(), '−∞ dB', 'dragged past the left end');
    await act(async () => {
      window.dispatchEvent(new MouseEvent('mouseup', {}));
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: r.right, clientY: y }));
    });
    assertEqual(readout(), '−∞ dB', 'released');
    assertEqual(stored(), { loop: 1, midi: 0, master: 1 }, 'stored');
    await act(async () => {
      slot.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    assertEqual(readout(), '0.0 dB', 'double-click');
    assertEqual(stored().midi, 1, 'stored unity');
    const cap = strip.querySelector<HTMLElement>('.ksvu-cap')!;
    assertClose(parseFloat(cap.style.left), 66.667, 0.001, 'cap at unity (%)');

    // Touch: the press cancels its default and the first touch point drives the level.
    if (typeof Touch === 'function') {
      const touch = (x: number) => new Touch({ identifier: 1, target: slot, clientX: x, clientY: y });
      const start = new TouchEvent('touchstart', { touches: [touch(r.left + r.width / 3)], bubbles: true, cancelable: true });
      await act(async () => void slot.dispatchEvent(start));
      assert(start.defaultPrevented, 'touch start default prevented');
      assertEqual(readout(), '-6.0 dB', 'touch at a third');
      await act(async () => {
        window.dispatchEvent(new TouchEvent('touchmove', { touches: [touch(r.right)] }));
        window.dispatchEvent(new TouchEvent('touchend', {}));
      });
      assertEqual(readout(), '+3.5 dB', 'touch moved to the right end');
    }
  });
}

export async function theMixerShowsTheAuditionOnItsNeedles() {
  await withHost(async (m, fake) => {
    const needle = () => m.el.querySelector('#ksvu-ndl-master')!.getAttribute('transform');
    const angleOf = () => Number(/rotate\((-?[\d.]+) /.exec(needle() ?? '')?.[1]);
    assertEqual(angleOf(), -52, 'at rest');
    // The graph ends at the master analyser: nothing of it reaches the speakers.
    const toSpeakers: AudioNode[] = [];
    const realConnect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (this: AudioNode, dest: AudioNode | AudioParam, ...rest: number[]) {
      if (dest instanceof AudioDestinationNode) toSpeakers.push(this);
      return (realConnect as (...a: unknown[]) => AudioNode).call(this, dest, ...rest);
    } as typeof AudioNode.prototype.connect;
    try {
      m.button('▶ Play loop').click();
      await fake.waitFor('previewPlay');
    } finally {
      AudioNode.prototype.connect = realConnect;
    }
    assertEqual(toSpeakers.length, 0, 'nodes connected to the speakers');
    await settle(400);
    assert(angleOf() > -40, `needle moved (${needle()})`);
  });
}

export async function aWavBothExportOfAMonoLoopMixesTheKitIn() {
  localStorage.clear();
  const fake = installFakeBackend();
  const buffer = loop(2);
  const analysis = analyzeGroove(buffer, BPM);
  const m = await mountHost({ buffer, analysis, sourceBpm: BPM, mapId: 'wav-both' });
  try {
    for (let i = 0; i < 200 && !m.handle().exportBytes; i++) await settle(10);
    const bytes = m.handle().exportBytes;
    assert(bytes, 'rendered');
    const kit = await m.handle().kits.loadKitBuffers();
    assert(kit.low && kit.mid && kit.high, 'session samples decoded');
    const expected = renderAudioExport({ choice: 'wav-both', buffer, analysis, kit, levels: { loop: 1, midi: 1, master: 1 } })!;
    assertEqual(new DataView(bytes.buffer).getUint16(22, true), 2, 'channels');
    assertEqual(bytes.length, expected.length, 'size');
    assert(bytes.every((b, i) => b === expected[i]), 'same bytes as the engine render');
    // Leaving the audio choices clears the bytes.
    await m.render({ buffer, analysis, sourceBpm: BPM, mapId: 'gm' });
    await settle(10);
    assertEqual(m.handle().exportBytes, null, 'cleared');
  } finally {
    await m.unmount();
    fake.uninstall();
  }
}
