// Work that only the result of an edit needs (the export file, its
// publication, an audio render) runs at once for a change, except while the
// mouse button is held (a drag in an editor, a slider): then it runs at most
// once per display frame, the newest waiting call at the next frame, and the
// one still waiting when the button is released runs at the release. Without
// frames (a hidden page) every call runs at once, so nothing waits for a
// frame that never comes. Work too heavy for every frame (an audio render)
// can wait for the release instead: then nothing of it runs while the
// button is held, and the newest call runs at the release.
import { useEffect, useState } from 'react';

export type FrameGate = (run: () => void) => void;

const framesRun = () => typeof requestAnimationFrame === 'function' && typeof document !== 'undefined' && document.visibilityState !== 'hidden';

export interface FrameGateControl {
  gate: FrameGate;
  /** Runs the waiting call now, if there is one. */
  flush: () => void;
  /** Holds calls to one per frame (true) or lets each run at once (false, after running the waiting one). */
  setHeld: (held: boolean) => void;
  dispose: () => void;
}

export interface FrameGateOptions {
  /** While held, run nothing until the release (not once a frame). */
  untilRelease?: boolean;
}

export function createFrameGate(options: FrameGateOptions = {}): FrameGateControl {
  let waiting: (() => void) | null = null;
  let frame: number | null = null;
  let held = false;
  const flush = () => {
    const run = waiting;
    waiting = null;
    run?.();
  };
  const tick = () => {
    frame = null;
    if (!waiting) return;
    // This frame's one run: a call before the next frame waits again.
    frame = requestAnimationFrame(tick);
    flush();
  };
  const gate: FrameGate = (run) => {
    if (!held || !framesRun()) {
      waiting = null;
      run();
      return;
    }
    if (options.untilRelease || frame !== null) {
      waiting = run;
      return;
    }
    frame = requestAnimationFrame(tick);
    run();
  };
  const setHeld = (next: boolean) => {
    held = next;
    if (!held) flush();
  };
  const dispose = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    flush();
  };
  return { gate, flush, setHeld, dispose };
}

/** A frame gate for the component's life, held while a mouse button is down anywhere in the page. */
export function useOncePerFrame(options: FrameGateOptions = {}): FrameGate {
  const [g] = useState(() => createFrameGate(options));
  useEffect(() => {
    const press = () => g.setHeld(true);
    const release = () => g.setHeld(false);
    // A release the page never saw (one over a context menu, say) shows as a
    // move with no button down: nothing stays waiting for it.
    const move = (e: MouseEvent) => {
      if (e.buttons === 0) g.setHeld(false);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') g.flush();
    };
    // Capture: the gate knows of a release before any handler of it edits.
    window.addEventListener('mousedown', press, true);
    window.addEventListener('mouseup', release, true);
    window.addEventListener('mousemove', move, true);
    window.addEventListener('dragend', release, true);
    window.addEventListener('blur', release);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('mousedown', press, true);
      window.removeEventListener('mouseup', release, true);
      window.removeEventListener('mousemove', move, true);
      window.removeEventListener('dragend', release, true);
      window.removeEventListener('blur', release);
      document.removeEventListener('visibilitychange', onVisibility);
      g.setHeld(false);
      g.dispose();
    };
  }, [g]);
  return g.gate;
}
