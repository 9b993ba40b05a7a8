// The workbench in a real Chromium: loading, drops, publication and export.
import { assert, assertEqual } from './assert';
import { down, move, up } from './userInput';
import { analysed, loopAiff, loopWav, mountWorkbench, setControlValue, settle, text, waitFor } from './workbenchSupport';

async function decoded(bytes: ArrayBuffer): Promise<AudioBuffer> {
  return new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes.slice(0));
}

const tileValue = (root: HTMLElement, k: string) => text(root, `[data-tile="${k}"] div:last-child`);

export async function aLoadShowsItsAnalysisAndReportsItsSource() {
  const wb = await mountWorkbench();
  try {
    assertEqual(wb.exports, [null], 'export published once, empty, at start');
    assertEqual(wb.edits.length, 1, 'edit state published at start');
    assertEqual(text(wb.root, '[data-loaded-name]'), '—');
    assertEqual(text(wb.root, '[data-tempo-label]'), 'BPM');
    wb.update({ loadRequest: { id: -1, name: 'Backbeat', data: loopWav(), bpm: null } });
    await analysed(wb.root);
    assertEqual(text(wb.root, '[data-tempo-label]'), 'BPM (estimated) · local file');
    assertEqual(wb.sources.length, 1);
    assertEqual(wb.sources[0].bpm, null, 'an estimated tempo is not reported');
    assert(wb.sources[0].wavBase64.startsWith('UklGR'), 'source WAV base64');
    assertEqual(tileValue(wb.root, 'BPM'), '120');
    const last = wb.exports[wb.exports.length - 1];
    assertEqual(last?.filename, 'backbeat-groove.mid');
    for (const title of ['Transients', 'MIDI Out', 'The Pocket', 'Velocity', 'Groove DNA']) {
      assert(wb.root.querySelector(`[data-panel="${title}"]`), `panel ${title}`);
    }
    assertEqual(
      [...wb.root.querySelectorAll('[data-tour]')].map((e) => e.getAttribute('data-tour')),
      ['audition', 'transients', 'midiout', 'pocket', 'export'],
    );
  } finally {
    wb.unmount();
  }
}

export async function twoQuickLoadsShowOnlyTheLater() {
  const wb = await mountWorkbench();
  const errors: unknown[][] = [];
  const realError = console.error;
  console.error = (...args: unknown[]) => void errors.push(args);
  try {
    // The first needs decoding (and fails); the second is already decoded and wins.
    wb.update({ loadRequest: { id: 1, name: 'broken', data: new Uint8Array(512).fill(7).buffer, bpm: null } });
    const later = await decoded(loopWav(2, 100));
    wb.update({ loadRequest: { id: 2, name: 'later', data: later, bpm: 100 } });
    await analysed(wb.root);
    await waitFor(() => errors.some((e) => e[0] === 'local file decode failed:'), 'the earlier failure logged');
    await new Promise((r) => setTimeout(r, 100));
    assertEqual(text(wb.root, '[data-loaded-name]'), 'later');
    assertEqual(wb.root.querySelector('[data-load-error]'), null, 'no error from the overtaken load');
    assertEqual(text(wb.root, '[data-tempo-label]'), 'BPM · local file');
    assertEqual(tileValue(wb.root, 'BPM'), '100');
    assertEqual(wb.sources.map((s) => [s.name, s.bpm]), [['later', 100]]);
  } finally {
    console.error = realError;
    wb.unmount();
  }
}

export async function undecodableAudioShowsTheDecodeMessage() {
  const wb = await mountWorkbench();
  const realError = console.error;
  console.error = () => {};
  try {
    wb.update({ loadRequest: { id: 3, name: 'noise.wav', data: new Uint8Array(64).buffer, bpm: null } });
    const msg = await waitFor(() => text(wb.root, '[data-load-error]'), 'decode message');
    assertEqual(msg, 'Couldn\'t decode "noise.wav" — is it an audio file?');
    assertEqual(wb.root.querySelector('[data-stats]'), null);
    assertEqual(wb.sources.length, 0);
  } finally {
    console.error = realError;
    wb.unmount();
  }
}

function drop(target: Element, files: File[]) {
  const dt = new DataTransfer();
  for (const f of files) dt.items.add(f);
  for (const type of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  }
}

export async function dropsTakeTheFirstAudioFileByTypeOrName() {
  const wb = await mountWorkbench();
  try {
    const area = wb.root.querySelector('[data-workbench]')!;
    // Upper-case extension, no media type: accepted by its name, and the AIFF decodes.
    drop(area, [new File(['%PDF-1.4'], 'notes.pdf', { type: 'application/pdf' }), new File([loopAiff()], 'LOOP.AIFF', { type: '' })]);
    await analysed(wb.root);
    assertEqual(text(wb.root, '[data-loaded-name]'), 'LOOP.AIFF');
    assertEqual(wb.root.querySelector('[data-drop-overlay]'), null, 'overlay gone after the drop');

    drop(area, [new File(['%PDF-1.4'], 'doc.pdf', { type: 'application/pdf' })]);
    await waitFor(() => wb.root.querySelector('[data-load-error]'), 'drop message');
    assertEqual(text(wb.root, '[data-load-error]'), 'Drop an audio file (wav, aiff, mp3, m4a, flac…).');
    assert(wb.root.querySelector('[data-stats]'), 'the loaded loop stays');
    assertEqual(text(wb.root, '[data-loaded-name]'), 'LOOP.AIFF');

    // Let go outside the workbench: refused, not opened in place of the page.
    const outside = new DataTransfer();
    outside.items.add(new File([loopWav()], 'other.wav', { type: 'audio/wav' }));
    const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: outside });
    const dropped = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: outside });
    document.body.dispatchEvent(over);
    document.body.dispatchEvent(dropped);
    assert(over.defaultPrevented && dropped.defaultPrevented, 'the view does not open the file');
    assertEqual(over.dataTransfer?.dropEffect, 'none');
    await settle();
    assertEqual(text(wb.root, '[data-loaded-name]'), 'LOOP.AIFF');
  } finally {
    wb.unmount();
  }
}

export async function nestedDragEventsKeepTheOverlayUntilTheDragLeaves() {
  const wb = await mountWorkbench();
  try {
    const area = wb.root.querySelector('[data-workbench]')!;
    const inner = wb.root.querySelector('[data-dropzone]')!;
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'a.wav', { type: 'audio/wav' }));
    const fire = (el: Element, type: string, init: DragEventInit = {}) =>
      el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt, ...init }));
    const overlay = () => wb.root.querySelector('[data-drop-overlay]') !== null;
    fire(area, 'dragenter');
    fire(inner, 'dragenter');
    fire(area, 'dragleave', { relatedTarget: inner });
    await settle();
    assert(overlay(), 'overlay stays while inside');
    fire(inner, 'dragleave', { relatedTarget: area });
    await settle();
    assert(!overlay(), 'overlay gone when the drag left');
    // The page's own export drag is not a file drag.
    const own = new DataTransfer();
    own.setData('DownloadURL', 'audio/midi:x.mid:data:,');
    own.items.add(new File(['x'], 'x.mid'));
    area.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: own }));
    await settle();
    assert(!overlay(), 'no overlay for a drag carrying downloadurl');
  } finally {
    wb.unmount();
  }
}

export async function exportStateFollowsTheMapChoiceWithItsFileNames() {
  localStorage.removeItem('corvel.kestrin.map');
  const wb = await mountWorkbench({ loadRequest: { id: 7, name: 'My Beat.wav', data: loopWav(), bpm: 120 } });
  try {
    await analysed(wb.root);
    const select = wb.root.querySelector<HTMLSelectElement>('select[aria-label="Export Map"]')!;
    assertEqual(
      [...select.querySelectorAll('optgroup')].map((g) => g.label),
      ['MIDI / Groove', 'Audio'],
    );
    const cases: [string, string | null, string][] = [
      ['bfd', 'my-beat-groove-bfd.mid', '⠿ ↓ Export .mid'],
      ['agr', 'my-beat-groove.agr', '⠿ ↓ Export .agr'],
      ['template', 'my-beat-groove-template.mid', '⠿ ↓ Export .mid'],
      ['wav-both', null, '⠿ ↓ Export .wav'],
      ['gm', 'my-beat-groove.mid', '⠿ ↓ Export .mid'],
    ];
    for (const [mapId, filename, label] of cases) {
      setControlValue(select, mapId);
      await waitFor(() => wb.edits[wb.edits.length - 1].mapId === mapId, `edit state with ${mapId}`);
      const last = wb.exports[wb.exports.length - 1];
      assertEqual(last ? last.filename : null, filename, `export for ${mapId}`);
      if (last) assert(last.base64.length > 20, 'export bytes');
      assertEqual(text(wb.root, '[data-tour="export"]'), label);
      assertEqual(localStorage.getItem('corvel.kestrin.map'), mapId, 'choice stored');
    }
  } finally {
    wb.unmount();
    localStorage.removeItem('corvel.kestrin.map');
  }
}

export async function exportButtonClickAndDragGoToTheBridge() {
  const calls: [string, unknown][] = [];
  const w = window as unknown as { corvelDesktop?: unknown };
  w.corvelDesktop = {
    saveMidi: (p: unknown) => calls.push(['saveMidi', p]),
    startDragMidi: (p: unknown) => calls.push(['startDragMidi', p]),
  };
  const wb = await mountWorkbench({ loadRequest: { id: 8, name: 'Funk 92.5bpm', data: loopWav(), bpm: 92.5 } });
  try {
    await analysed(wb.root);
    const button = wb.root.querySelector<HTMLButtonElement>('[data-tour="export"]')!;
    assertEqual(button.getAttribute('title'), 'Click to download — or drag straight into your DAW (Chrome)');
    assert(button.draggable, 'draggable');
    button.click();
    const drag = new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() });
    button.dispatchEvent(drag);
    assert(drag.defaultPrevented, "the browser's own drag is cancelled");
    assertEqual(calls.map(([k]) => k), ['saveMidi', 'startDragMidi']);
    const published = wb.exports[wb.exports.length - 1]!;
    for (const [, p] of calls) assertEqual(p, published, 'the same file as published');
    assertEqual(published.filename, 'funk-92-groove.mid');
  } finally {
    delete w.corvelDesktop;
    wb.unmount();
  }
}

export async function sensitivityClearsEditsAndGridKeepsThem() {
  const wb = await mountWorkbench({ loadRequest: { id: 9, name: 'x', data: loopWav(), bpm: 120 } });
  try {
    await analysed(wb.root);
    const hits = Number(tileValue(wb.root, 'Hits'));
    assert(hits > 4, 'hits detected');
    const slider = wb.root.querySelector<HTMLInputElement>('input[aria-label="Sensitivity"]')!;
    setControlValue(slider, '80');
    await waitFor(() => wb.edits[wb.edits.length - 1].sensitivity === 0.8, 'sensitivity published');
    const grid = [...wb.root.querySelectorAll<HTMLButtonElement>('[data-export-bar] button')].find((b) => b.textContent === '8T')!;
    grid.click();
    await waitFor(() => tileValue(wb.root, 'Bars')?.endsWith('× 12'), 'bars at 8T');
    // Source field: out of range is refused, empty falls back to 120.
    const field = wb.root.querySelector<HTMLInputElement>('input[aria-label="Source tempo in BPM"]')!;
    setControlValue(field, '900');
    await settle();
    assertEqual(wb.edits[wb.edits.length - 1].bpmOverride, 120);
    setControlValue(field, '96');
    await waitFor(() => wb.edits[wb.edits.length - 1].bpmOverride === 96, 'tempo 96');
    setControlValue(field, '');
    await waitFor(() => wb.edits[wb.edits.length - 1].bpmOverride === null, 'tempo cleared');
    assertEqual(tileValue(wb.root, 'BPM'), '120');
  } finally {
    wb.unmount();
  }
}

export async function restoredEditsWaitForTheirOwnAudioThenApplyOnce() {
  // Edits made by hand on one workbench...
  const wav = loopWav(2, 120, 5);
  const first = await mountWorkbench({ loadRequest: { id: 7, name: 'take', data: wav, bpm: 120 } });
  let saved;
  let hitsBefore;
  try {
    await analysed(first.root);
    setControlValue(first.root.querySelector<HTMLInputElement>('input[aria-label="Sensitivity"]')!, '62');
    setControlValue(first.root.querySelector<HTMLInputElement>('input[aria-label="Pocket"]')!, '40');
    await settle();
    const detect = first.root.querySelector('[data-detect]')!;
    [...detect.querySelectorAll('button')].find((b) => b.textContent === 'Single')!.click();
    await settle();
    saved = {
      ...first.edits[first.edits.length - 1],
      overrides: { 1: 'mid' as const },
      velOverrides: { 2: 33 },
      timeOverrides: { 3: 4.5 },
      muteSteps: { 6: true as const },
      addedNotes: [{ id: 3, timeSec: 0.3, band: 'low' as const, velocity: 90 }],
      removedNotes: { 0: true as const },
      removedVoices: {},
      bpmOverride: 118,
    };
    hitsBefore = tileValue(first.root, 'Hits');
  } finally {
    first.unmount();
  }
  // ...come back with a restore of the same id as its load.
  const wb = await mountWorkbench();
  try {
    wb.update({ restoreState: { id: 500000, ...saved }, loadRequest: { id: 500000, name: 'restore', data: wav, bpm: null } });
    await analysed(wb.root);
    const last = wb.edits[wb.edits.length - 1];
    assertEqual(last, saved, 'every edit and setting back after the analysis');
    assertEqual(text(wb.root, '[data-tempo-label]'), 'BPM · local file', 'the restored tempo is no estimate');
    assertEqual(tileValue(wb.root, 'BPM'), '118');
    assert(hitsBefore !== null);
    // Taken once: a new load of another id starts without edits.
    wb.update({ loadRequest: { id: 1000001, name: 'next', data: wav, bpm: 120 } });
    await waitFor(() => text(wb.root, '[data-loaded-name]') === 'next' && wb.root.querySelector('[data-stats]'), 'next load');
    await settle();
    const after = wb.edits[wb.edits.length - 1];
    assertEqual([after.overrides, after.addedNotes, after.muteSteps, after.sensitivity, after.feelTiming], [{}, [], {}, 0.62, 40]);
  } finally {
    wb.unmount();
  }
}

export async function applyTrimCutsThePartAndTheWholeTakeComesBack() {
  const wb = await mountWorkbench({ loadRequest: { id: 11, name: 'four bars', data: loopWav(4, 120), bpm: null } });
  try {
    await analysed(wb.root);
    const estimated = wb.edits[wb.edits.length - 1].bpmOverride;
    const buttons = () => [...wb.root.querySelectorAll<HTMLButtonElement>('button')];
    const press = (label: string) => buttons().find((b) => b.textContent === label)!.click();
    assertEqual(tileValue(wb.root, 'Bars'), '4 × 16');
    press('✂ Trim');
    await waitFor(() => buttons().some((b) => b.textContent === 'Apply trim'), 'the trim panel');
    // The first bar-count button: one bar from the in point.
    const apply = buttons().find((b) => b.textContent === 'Apply trim')!;
    const panel = apply.closest('div')!.parentElement!;
    panel.querySelectorAll<HTMLButtonElement>('button')[0].click();
    await settle();
    apply.click();
    await waitFor(() => tileValue(wb.root, 'Bars') === '1 × 16', 'one bar after the trim');
    assert(!buttons().some((b) => b.textContent === 'Apply trim'), 'the panel closes');
    assertEqual(wb.sources.length, 2);
    assertEqual([wb.sources[1].name, wb.sources[1].bpm], ['four bars', estimated], 'the trim reports the tempo in use, estimated or not');
    assert(wb.sources[1].wavBase64.length < wb.sources[0].wavBase64.length / 2, 'the cut is shorter');

    press('✂ Trim');
    await waitFor(() => buttons().some((b) => b.textContent === 'Full'), 'the trim panel again');
    press('Full');
    await settle();
    press('Apply trim');
    await waitFor(() => tileValue(wb.root, 'Bars') === '4 × 16', 'the whole take back');
    assertEqual(wb.sources.length, 3);
    assertEqual(wb.sources[2].wavBase64, wb.sources[0].wavBase64, 'the untrimmed take itself');
  } finally {
    wb.unmount();
  }
}

export async function aSensitivityDragEndsOnTheSlidersLastValue() {
  const wb = await mountWorkbench({ loadRequest: { id: 3, name: 'drag.wav', data: loopWav(), bpm: 120 } });
  try {
    await analysed(wb.root);
    const slider = wb.root.querySelector<HTMLInputElement>('input[aria-label="Sensitivity"]')!;
    slider.scrollIntoView({ block: 'center' });
    const r = slider.getBoundingClientRect();
    const y = r.top + r.height / 2;
    const at = (v: number) => r.left + 8 + ((r.width - 16) * v) / 100;
    // Fast moves while held: changes in one frame wait, and only the newest runs.
    await move(at(50), y);
    await down();
    for (const v of [45, 40, 35, 30, 25, 20, 26, 33]) await move(at(v), y);
    await up();
    await settle();
    const value = Number(slider.value);
    assert(value < 45, `the slider moved (${value})`);
    assertEqual(wb.edits.at(-1)!.sensitivity, value / 100, 'edit state holds the last value');
  } finally {
    wb.unmount();
  }
}

export async function aHeldDragPublishesItsFileOnceAtTheRelease() {
  const calls: unknown[] = [];
  const w = window as unknown as { corvelDesktop?: unknown };
  w.corvelDesktop = { saveMidi: (p: unknown) => calls.push(p), startDragMidi: () => {} };
  const wb = await mountWorkbench({ loadRequest: { id: 9, name: 'held.wav', data: loopWav(), bpm: 120 } });
  try {
    await analysed(wb.root);
    const dot = wb.root.querySelector('[data-editor=pocket] [data-hit="3"]')!;
    dot.scrollIntoView({ block: 'center' });
    const r = dot.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const before = wb.exports.length;
    const editsBefore = wb.edits.length;
    await move(x, y);
    await down();
    for (const dy of [3, 6, 9, 12]) {
      await move(x, y + dy);
      await settle();
    }
    assert(wb.edits.length > editsBefore + 1, 'the edits are published while held');
    assertEqual(wb.exports.length, before, 'no file is built while the button is held');
    await up();
    await settle();
    assertEqual(wb.exports.length, before + 1, 'one file at the release');
    wb.root.querySelector<HTMLButtonElement>('[data-tour="export"]')!.click();
    assertEqual(calls, [wb.exports[before]], 'the file the Export button makes');
  } finally {
    delete w.corvelDesktop;
    wb.unmount();
  }
}
