/* The note drag's floor in both drag benches: every Pocket dot rescaled once
   a display frame, as a move of the hit with the largest deviation rescales
   them all, written straight to the elements with no edit, React or export
   behind it. One expression, no line comments: the app's bench sends it as a
   single line. Sets window.__floorDone once its frames are over, with every
   dot put back. */
(frames) => {
  const dots = [...document.querySelectorAll('[data-editor=pocket] [data-hit]')];
  const ys = dots.map((d) => d.y1.baseVal.value);
  const put = (k) =>
    dots.forEach((d, j) => {
      const y = 55 + (ys[j] - 55) * k;
      d.y1.baseVal.value = y;
      d.y2.baseVal.value = y;
    });
  let i = 0;
  const step = () => {
    i += 1;
    if (i > frames) {
      put(1);
      window.__floorDone = true;
      return;
    }
    put(0.6 + 0.4 * Math.cos((i / frames) * Math.PI * 2));
    requestAnimationFrame(step);
  };
  window.__floorDone = false;
  requestAnimationFrame(step);
  return dots.length;
}
