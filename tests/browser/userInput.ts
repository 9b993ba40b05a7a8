// Real mouse and keyboard input for in-page tests: the runner forwards these
// calls to the browser's input layer, so events are hit-tested, trusted and
// ordered (down, up, click, dblclick) exactly as a user's would be.

type PageInput = (op: string, ...args: unknown[]) => Promise<void>;

function input(): PageInput {
  const fn = (window as unknown as { __pageInput?: PageInput }).__pageInput;
  if (!fn) throw new Error('the runner exposes no __pageInput');
  return fn;
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** Moves the pointer to viewport coordinates, in `steps` intermediate moves. */
export async function move(x: number, y: number, steps = 1): Promise<void> {
  await input()('move', x, y, steps);
}

export async function down(clickCount = 1): Promise<void> {
  await input()('down', clickCount);
}

export async function up(clickCount = 1): Promise<void> {
  await input()('up', clickCount);
  await frame();
}

export async function click(x: number, y: number): Promise<void> {
  await move(x, y);
  await down();
  await up();
}

export async function doubleClick(x: number, y: number): Promise<void> {
  await move(x, y);
  await down(1);
  await up(1);
  await down(2);
  await up(2);
}

/** Press, move through the given points, release. */
export async function drag(from: [number, number], ...to: [number, number][]): Promise<void> {
  await move(from[0], from[1]);
  await down();
  for (const [x, y] of to) await move(x, y);
  await up();
}

export async function keyDown(key: string): Promise<void> {
  await input()('keyDown', key);
}

export async function keyUp(key: string): Promise<void> {
  await input()('keyUp', key);
}

export async function press(key: string): Promise<void> {
  await input()('press', key);
  await frame();
}

/** Types text into whatever has focus. */
export async function type(text: string): Promise<void> {
  await input()('type', text);
}
