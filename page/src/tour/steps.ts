// The tour's seven steps and the elements they spotlight ("data-tour" values).

export interface TourStep {
  title: string;
  body: string;
  /** The "data-tour" value of the element to spotlight; none for the opening step. */
  target?: string;
}

export const TOUR_STEPS: readonly TourStep[] = Object.freeze([
  {
    title: 'Lift a groove in a minute',
    body: "Kestrin listens to a drum loop and hands you its groove as MIDI — every hit's timing and velocity, unquantized. The feel stays; the sounds become yours.",
  },
  {
    title: 'Get audio in',
    target: 'capture',
    body: "Three ways: CAPTURE FROM TRACK records whatever's playing through the plugin, drop any audio file onto the window, or pick a starter loop from the Try menu to explore right now.",
  },
  {
    title: 'Fix the detection',
    target: 'transients',
    body: 'In TRANSIENTS, click a hit to re-assign its voice (kick → snare → hat), or drag it up and down to set velocity. The balance sliders in DETECT tune how eagerly each voice is heard.',
  },
  {
    title: 'Reshape the feel',
    target: 'pocket',
    body: 'THE POCKET shows every hit against the grid — drag a dot up to push it earlier, down to drag it later. In GROOVE DNA, click a step to mute every hit on it.',
  },
  {
    title: 'Edit the MIDI',
    target: 'midiout',
    body: 'MIDI OUT is a real editor: click selects a note, shift-click and lasso build a selection, drag moves it (across lanes too), Delete removes, and double-click on empty space adds a hit.',
  },
  {
    title: 'Trust your ears',
    target: 'audition',
    body: 'PLAY MIDI auditions the extracted groove through a real Ostwen kit; PLAY BOTH layers it over the original in lockstep — if it sounds doubled, the pocket transferred. Spacebar toggles playback.',
  },
  {
    title: 'Take it home',
    target: 'export',
    body: "Pick your sampler's drum map, then drag the gold strip at the bottom straight onto your DAW timeline. The CORVEL LIBRARY tab holds the full catalog.",
  },
]);
