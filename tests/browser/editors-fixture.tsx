// Mounting helpers for the editors' browser tests: a fixed-width panel so
// view units map to pixels simply, and a recorder of the calls an editor makes.
import { act, type ReactElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

export interface Mounted {
  el: HTMLDivElement;
  root: Root;
  render(node: ReactElement): Promise<void>;
  /** The drawing's box in viewport pixels. */
  box(selector?: string): DOMRect;
  unmount(): void;
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** Mounts a node in a panel `width` pixels wide at the top left of the page. */
export async function mount(node: ReactElement, width = 720): Promise<Mounted> {
  document.body.style.margin = '0';
  const el = document.createElement('div');
  el.style.cssText = `position:absolute;left:0;top:0;width:${width}px`;
  document.body.appendChild(el);
  const root = createRoot(el);
  const m: Mounted = {
    el,
    root,
    async render(next) {
      flushSync(() => root.render(next));
      await frame();
      await frame();
    },
    box(selector = 'svg') {
      const target = el.querySelector(selector);
      if (!target) throw new Error(`no ${selector}`);
      return target.getBoundingClientRect();
    },
    unmount() {
      root.unmount();
      el.remove();
    },
  };
  await m.render(node);
  return m;
}

/** Records every call by name, in order. */
export function recorder() {
  const calls: [string, ...unknown[]][] = [];
  const fn =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
    };
  return { calls, fn, named: (name: string) => calls.filter((c) => c[0] === name).map((c) => c.slice(1)) };
}

export { act };
