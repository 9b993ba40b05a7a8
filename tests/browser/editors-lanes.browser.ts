// Velocity, Groove DNA and MIDI Out driven with real pointer and keyboard input in Chromium.
import { createElement as h } from 'react';
import { findDrumMap, type GrooveAnalysis } from '../../page/engine';
import { MidiOutEditor } from '../../page/src/editors/MidiOutEditor';
import { GrooveDnaView } from '../../page/src/editors/GrooveDnaView';
import { VelocityView } from '../../page/src/editors/VelocityView';
import { grooveDnaSlots } from '../../page/src/editors/grooveDna';
import { testAnalysis, testHit } from '../../page/src/editors/testAnalysis';
import { assert, assertClose, assertEqual } from './assert';
import { mount, recorder } from './editors-fixture';
import { click, doubleClick, drag, keyDown, keyUp, move, press, type } from './userInput';

// ---- Velocity and Groove DNA

export async function velocityBarsShareTheHover() {
  const rec = recorder();
  const analysis = testAnalysis([testHit(0.5, { velocity: 127 }), testHit(1.5, { velocity: 40 })]);
  const m = await mount(h(VelocityView, { analysis, hover: null, setHover: rec.fn('hover') }), 352);
  try {
    const bar = m.el.querySelector('[data-hit="0"]')!;
    assertEqual(bar.getAttribute('height'), '76', 'velocity 127 is 76 high');
    assertEqual(bar.getAttribute('fill'), 'rgb(224,83,59)', 'loud bars red');
    const r = bar.getBoundingClientRect();
    await move(r.left + r.width / 2, r.top + 10);
    await move(r.left + 100, r.top + 10);
    assertEqual(rec.named('hover'), [[analysis.onsets[0]], [null]], 'hover enter and leave');
  } finally {
    m.unmount();
  }
}

export async function grooveDnaTogglesOnlyUsedSteps() {
  const rec = recorder();
  const analysis = testAnalysis([testHit(0, { gridIndex: 0, velocity: 100 }), testHit(0.5, { gridIndex: 4 }), testHit(2, { gridIndex: 16 })], { bars: 2 });
  const dna = grooveDnaSlots(analysis, 16)!;
  const m = await mount(h(GrooveDnaView, { dna, perBar: 16, gridDiv: 4, muted: { 4: true, 7: true }, onToggle: rec.fn('toggle') }), 352);
  try {
    const col = (i: number) => m.el.querySelector(`[data-step="${i}"] rect`)!.getBoundingClientRect();
    for (const i of [0, 4, 7, 2]) await click(col(i).left + 5, col(i).top + 30);
    assertEqual(rec.named('toggle'), [[0], [4]], 'only used steps toggle, muted or not');
    const step = (i: number) => m.el.querySelector(`[data-step="${i}"]`)!.textContent;
    assertEqual([step(0), step(4), step(8), step(7)], ['1×2', '✕2', '3', ''], 'count, cross and beat numbers');
    // A box's opacity: on its fill when it has no outline, on the whole box
    // (outline included) when muted.
    const box = (i: number) => m.el.querySelector(`[data-step="${i}"] rect`)!;
    const alpha = (i: number) => Number(box(i).getAttribute('fill-opacity') ?? 1) * Number(box(i).getAttribute('opacity') ?? 1);
    assertEqual([alpha(0), alpha(4), alpha(2)], [0.25 + 0.75 * (dna.slots[0] / 127), 0.9, 1], 'live, muted and empty steps');
    assertEqual(box(4).getAttribute('opacity'), '0.9', 'a muted box fades with its outline');
  } finally {
    m.unmount();
  }
}

// ---- MIDI Out

// One bar at 120 BPM, 16th grid: the window is 0..2 s across 720 pixels, the
// lanes HAT, SNARE, KICK are 74/3 pixels high from y 5.
const kickHat = () => testHit(0.5, { band: 'low', voices: ['low', 'high'], srcIdx: 0 });
const snare = () => testHit(1, { band: 'mid', voices: ['mid'], srcIdx: 1 });
const LANE_Y = [17, 42, 66];

async function mountRoll(mapId = 'gm', analysis: GrooveAnalysis = testAnalysis([kickHat(), snare()])) {
  const rec = recorder();
  const props = {
    analysis,
    map: findDrumMap(mapId)!,
    onMove: rec.fn('move'),
    onRemove: rec.fn('remove'),
    onRemoveVoices: rec.fn('removeVoices'),
    onAdd: rec.fn('add'),
  };
  const m = await mount(h('div', null, h('input', { 'aria-label': 'tempo', defaultValue: '120', style: { width: '80px' } }), h(MidiOutEditor, props)));
  const box = m.box();
  const at = (x: number, lane: number): [number, number] => [box.left + x, box.top + LANE_Y[lane]];
  const selected = () =>
    [...m.el.querySelectorAll('rect[data-note]')]
      .filter((r) => r.getAttribute('stroke') === 'var(--c-text)')
      .map((r) => r.getAttribute('data-note'));
  return { m, rec, analysis, box, at, selected };
}

export async function kickPlusHatShowsTwoNotesAndDoubleClickRemovesOneVoice() {
  const r = await mountRoll();
  try {
    const notes = [...r.m.el.querySelectorAll('rect[data-note]')].map((n) => [n.getAttribute('x'), Number(n.getAttribute('y')).toFixed(2)]);
    assertEqual(notes, [['180', '56.33'], ['180', '7.00'], ['360', '31.67']], 'kick and hat notes of one hit, then the snare');
    const labels = [...r.m.el.querySelectorAll('text')].map((t) => t.textContent);
    assertEqual(labels, ['HAT 42', 'SNARE 38', 'KICK 36'], 'lane labels');
    await doubleClick(...r.at(190, 0));
    assertEqual(r.rec.calls, [['removeVoices', r.analysis.onsets[0], ['high']]], 'double-click on the HAT note removes the hat voice only');
  } finally {
    r.m.unmount();
  }
}

export async function deleteRemovesSelectedVoicesButNotFromTheTempoField() {
  const r = await mountRoll();
  try {
    await click(...r.at(190, 0));
    await keyDown('Shift');
    await click(...r.at(190, 2));
    await keyUp('Shift');
    assertEqual(r.selected(), ['0', '1'], 'both notes of the hit selected');
    // Keys typed into the tempo field stay there.
    const field = r.m.el.querySelector('input')!.getBoundingClientRect();
    await click(field.left + 10, field.top + 5);
    await type('9');
    await press('Backspace');
    await press('Delete');
    assertEqual(r.rec.calls, [], 'nothing removed while typing in the field');
    assertEqual(r.selected(), ['0', '1'], 'the selection survives');
    // A press on the roll leaves the field, so Delete then acts on the notes.
    await click(...r.at(190, 2));
    await press('Delete');
    assertEqual(r.rec.calls, [['removeVoices', r.analysis.onsets[0], ['low', 'high']]], 'Delete removes both voices');
    assertEqual(r.selected(), [], 'selection emptied');
    await press('Delete');
    assertEqual(r.rec.calls.length, 1, 'no selection, no removal');
  } finally {
    r.m.unmount();
  }
}

export async function hiddenRollIgnoresDelete() {
  const r = await mountRoll();
  try {
    await click(...r.at(370, 1));
    r.m.el.style.display = 'none';
    await press('Delete');
    assertEqual(r.rec.calls, [], 'no removal while another tab hides the roll');
    r.m.el.style.display = '';
    await press('Delete');
    assertEqual(r.rec.calls, [['removeVoices', r.analysis.onsets[1], ['mid']]], 'removal once shown again');
  } finally {
    r.m.unmount();
  }
}

export async function dragsMoveInTimeAndAcrossLanes() {
  const r = await mountRoll();
  try {
    // A snare one lane up becomes a hat; the time is unchanged.
    await drag(r.at(370, 1), r.at(370, 0));
    assertEqual(r.rec.calls, [['move', r.analysis.onsets[1], 1, 'high']], 'snare moved to the hat lane');
    r.rec.calls.length = 0;
    // The HAT note of the kick-plus-hat hit dragged sideways moves the hit, voices untouched.
    await drag(r.at(190, 0), r.at(208, 0), r.at(226, 0));
    const moves = r.rec.named('move');
    assertEqual(moves.length, 2, 'one call per pointer move');
    assertEqual(moves.map((c) => c.length), [2, 2], 'no voice given');
    assertClose(moves[1][1] as number, 0.6, 1e-9, 'time from the press, not summed');
    r.rec.calls.length = 0;
    // Past the end of the window stops at its edge.
    await drag(r.at(370, 1), r.at(715, 1), [r.box.right + 300, r.box.top + LANE_Y[1]]);
    assertClose(r.rec.named('move').at(-1)![1] as number, 2, 1e-9, 'clamped to the window end');
  } finally {
    r.m.unmount();
  }
}

export async function smallMovesSelectAndShiftClickDeselects() {
  const r = await mountRoll();
  try {
    // Under 2 units sideways and 4 up or down: selects without moving.
    await drag(r.at(190, 0), [r.box.left + 191.5, r.box.top + LANE_Y[0] + 3.5]);
    assertEqual(r.rec.calls, [], 'no move');
    assertEqual(r.selected(), ['1'], 'selected');
    // Shift-press on the selected note deselects it and starts no drag.
    await keyDown('Shift');
    await drag(r.at(190, 0), r.at(260, 1));
    await keyUp('Shift');
    assertEqual(r.selected(), [], 'deselected');
    assertEqual(r.rec.calls, [], 'no drag after a deselecting press');
    // A plain press on a note of a selection keeps the whole selection and drags it together.
    await click(...r.at(190, 2));
    await keyDown('Shift');
    await click(...r.at(370, 1));
    await keyUp('Shift');
    await drag(r.at(370, 1), r.at(406, 1));
    assertEqual(r.selected(), ['0', '2'], 'selection kept');
    assertEqual(r.rec.named('move').map((c) => c[0]), [r.analysis.onsets[0], r.analysis.onsets[1]], 'both hits moved');
  } finally {
    r.m.unmount();
  }
}

export async function lassoSelectsAndShortLassoIsAClick() {
  const r = await mountRoll();
  try {
    await drag([r.box.left + 150, r.box.top + 2], [r.box.left + 300, r.box.top + 80]);
    assertEqual(r.selected(), ['0', '1'], 'lasso takes both notes of the first hit');
    assert(!r.m.el.querySelector('[data-role=lasso]'), 'rectangle gone on release');
    // A 2-unit lasso with shift held keeps the selection.
    await keyDown('Shift');
    await drag([r.box.left + 500, r.box.top + 60], [r.box.left + 502, r.box.top + 61]);
    await keyUp('Shift');
    assertEqual(r.selected(), ['0', '1'], 'shift keeps the selection');
    // Shift-lasso adds to it.
    await keyDown('Shift');
    await drag([r.box.left + 340, r.box.top + 30], [r.box.left + 420, r.box.top + 50]);
    await keyUp('Shift');
    assertEqual(r.selected(), ['0', '1', '2'], 'shift-lasso adds');
    // A plain 2-unit lasso is a click: it clears the selection.
    await drag([r.box.left + 500, r.box.top + 60], [r.box.left + 502, r.box.top + 61]);
    assertEqual(r.selected(), [], 'cleared');
    assertEqual(r.rec.calls, [], 'no edits');
  } finally {
    r.m.unmount();
  }
}

export async function singleLaneMapRemovesWholeHitsAndAddsSnares() {
  const r = await mountRoll('template');
  try {
    const labels = [...r.m.el.querySelectorAll('text')].map((t) => t.textContent);
    assertEqual(labels, ['STICK 37'], 'one lane');
    assertEqual(r.m.el.querySelectorAll('rect[data-note]').length, 2, 'one note per hit');
    const y = r.box.top + 40;
    await click(r.box.left + 190, y);
    await press('Delete');
    assertEqual(r.rec.calls, [['remove', r.analysis.onsets[0]]], 'Delete removes the whole hit');
    await doubleClick(r.box.left + 540, y);
    const adds = r.rec.named('add');
    assertEqual(adds.length, 1, 'one note added');
    assertClose(adds[0][0] as number, 1.5, 1e-9, 'at the pointer time');
    assertEqual(adds[0][1], 'mid', 'as a snare');
    // Dragging in single-lane mode never changes the voice.
    r.rec.calls.length = 0;
    await drag([r.box.left + 370, y], [r.box.left + 370, y + 30]);
    assertEqual(r.rec.calls, [['move', r.analysis.onsets[1], 1]], 'same time, no voice given');
  } finally {
    r.m.unmount();
  }
}

export async function selectionSurvivesEditsByKey() {
  const r = await mountRoll();
  try {
    await click(...r.at(370, 1));
    assertEqual(r.selected(), ['2'], 'snare selected');
    // The analysis is recomputed: the snare moved, a new note came in front of it.
    const next = testAnalysis([kickHat(), testHit(0.75, { band: 'high', voices: ['high'], srcIdx: -1, addedId: 1 }), { ...snare(), time: 1.1 }]);
    await r.m.render(h('div', null, h('input'), h(MidiOutEditor, { analysis: next, map: findDrumMap('gm')!, onMove: () => {}, onRemove: () => {}, onRemoveVoices: () => {}, onAdd: () => {} })));
    assertEqual(r.selected(), ['3'], 'the same snare is still selected');
    // Once its note is gone, its key stops counting.
    const gone = testAnalysis([kickHat()]);
    await r.m.render(h('div', null, h('input'), h(MidiOutEditor, { analysis: gone, map: findDrumMap('gm')!, onMove: () => {}, onRemove: () => {}, onRemoveVoices: () => {}, onAdd: () => {} })));
    assertEqual(r.selected(), [], 'nothing selected');
    await press('Delete');
  } finally {
    r.m.unmount();
  }
}


