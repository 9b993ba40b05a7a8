import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFrameGate } from './useOncePerFrame';

describe('frame gate', () => {
  let frames: (() => void)[] = [];
  let visibility = 'visible';
  const nextFrame = () => {
    const due = frames;
    frames = [];
    for (const f of due) f();
  };
  beforeEach(() => {
    frames = [];
    visibility = 'visible';
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
    vi.stubGlobal('cancelAnimationFrame', () => {
      frames = [];
    });
    vi.stubGlobal('document', { get visibilityState() { return visibility; } });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('runs every call at once while no button is held', () => {
    const g = createFrameGate();
    const ran: number[] = [];
    for (const i of [1, 2, 3]) g.gate(() => ran.push(i));
    expect(ran).toEqual([1, 2, 3]);
  });

  it('while held: one run per frame, the newest waiting one, and the waiting one at release', () => {
    const g = createFrameGate();
    const ran: number[] = [];
    g.setHeld(true);
    g.gate(() => ran.push(1));
    g.gate(() => ran.push(2));
    g.gate(() => ran.push(3));
    expect(ran).toEqual([1]);
    nextFrame();
    expect(ran).toEqual([1, 3]);
    g.gate(() => ran.push(4));
    nextFrame();
    nextFrame();
    expect(ran).toEqual([1, 3, 4]);
    // A frame without a waiting call frees the gate: the next call runs at once.
    g.gate(() => ran.push(5));
    expect(ran).toEqual([1, 3, 4, 5]);
    g.gate(() => ran.push(6));
    g.setHeld(false);
    expect(ran).toEqual([1, 3, 4, 5, 6]);
    nextFrame();
    expect(ran).toEqual([1, 3, 4, 5, 6]);
  });

  it('until release: nothing runs while held, then only the newest call', () => {
    const g = createFrameGate({ untilRelease: true });
    const ran: number[] = [];
    g.gate(() => ran.push(1));
    g.setHeld(true);
    g.gate(() => ran.push(2));
    nextFrame();
    g.gate(() => ran.push(3));
    nextFrame();
    expect(ran).toEqual([1]);
    g.setHeld(false);
    expect(ran).toEqual([1, 3]);
    g.gate(() => ran.push(4));
    expect(ran).toEqual([1, 3, 4]);
  });

  it('runs at once in a hidden page, where no frame comes, and on dispose', () => {
    const g = createFrameGate();
    const ran: number[] = [];
    g.setHeld(true);
    g.gate(() => ran.push(1));
    g.gate(() => ran.push(2));
    visibility = 'hidden';
    g.gate(() => ran.push(3));
    expect(ran).toEqual([1, 3]);
    visibility = 'visible';
    g.gate(() => ran.push(4));
    g.dispose();
    expect(ran).toEqual([1, 3, 4]);
  });
});
