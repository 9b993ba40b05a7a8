// Time from a press of "▶ Play loop" to the "previewPlay" message on a 16 s
// stereo loop, in Debian's chromium with React's production build and a fake
// native side: at ratio 1, and at ratio 1.25 with the native stretch answering
// at once, from the stretch cache, and with the page's own stretch after an
// error answer; then what the page does with large native answers (16 s at
// 0.8 and 1.25, a 60 s take at 0.5). Prints medians and spreads; asserts
// nothing about speed.
//
// Usage: node bench/audition-play.mjs [runs]
import { openChromium, servePage } from './chromium.mjs';

const runs = Number(process.argv[2] ?? 10);
const { server, port } = await servePage({ define: { 'process.env.NODE_ENV': '"production"' } });
const browser = await openChromium();
try {
  const page = await browser.context.newPage();
  await page.goto(`http://127.0.0.1:${port}/tests/browser/harness.html`);
  await page.waitForFunction(() => window.__harnessReady === true);
  const r = await page.evaluate(async (n) => (await import('/bench/audition-play.page.ts')).run(n), runs);
  const stat = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return `median ${q(0.5).toFixed(1)} ms (p10 ${q(0.1).toFixed(1)}, p90 ${q(0.9).toFixed(1)}, max ${s[s.length - 1].toFixed(1)}; n ${s.length})`;
  };
  console.log(`press "▶ Play loop" → "previewPlay", ${r.seconds} s stereo loop`);
  console.log(`  ratio 1, first press (new audio context)  ${r.firstUnity.toFixed(1)} ms`);
  const floor = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const median = s[Math.floor(0.5 * s.length)];
    return `  (floor 60 ms median: ${median <= 60 ? 'met' : 'NOT met'})`;
  };
  console.log(`  ratio 1                                   ${stat(r.unity)}${floor(r.unity)}`);
  console.log(`  ratio 1.25, native answer at once         ${r.nativeFirst.toFixed(1)} ms (answer ${r.answerMB.toFixed(1)} MB of base64)`);
  console.log(`  ratio 1.25, from the stretch cache        ${stat(r.cached)}${floor(r.cached)}`);
  console.log(`  ratio ≈1.25, error answer → page stretch  ${stat(r.local)}`);
  console.log(`  (machine pace: one plain pass over the loop ${stat(r.plain)})`);
  // Large native answers: the answer is handed over as soon as the request is out.
  const cases = [
    { seconds: 16, ratio: 0.8 },
    { seconds: 16, ratio: 1.25 },
    { seconds: 60, ratio: 0.5 },
  ];
  const answers = await page.evaluate(async (c) => (await import('/bench/audition-play.page.ts')).runAnswers(c), cases);
  console.log('native stretch answers (the native job\'s own time not included)');
  for (const c of answers) {
    console.log(
      `  ${String(c.seconds).padStart(2)} s at ${c.ratio}: press → request ${c.requestMs.toFixed(0)} ms (longest stall ${c.requestStallMs.toFixed(0)} ms); ` +
        `answer of ${c.answerMB.toFixed(1)} MB → previewPlay ${c.answerToPlayMs.toFixed(0)} ms (longest stall ${c.answerStallMs.toFixed(0)} ms); mix ${c.mixSec.toFixed(2)} s`,
    );
  }
  const steps = await page.evaluate(async () => (await import('/bench/audition-play.page.ts')).runSteps());
  console.log(`steps with a 60 s take at 0.5 (answer ${steps.answerMB.toFixed(1)} MB, mix ${steps.mixMB.toFixed(1)} MB; sliced text the same: ${steps.same})`);
  for (const [name, r] of Object.entries(steps.steps)) {
    console.log(`  ${name.padEnd(30)} ${r.ms.toFixed(0).padStart(5)} ms (longest stall ${r.stallMs.toFixed(0)} ms)`);
  }
} finally {
  await browser.close();
  await server.close();
}
