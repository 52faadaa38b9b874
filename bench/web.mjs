// The web figures, in Debian's Chromium and Firefox ESR (headless), for
// bench/web.sh: the worker's pass and the pause's steps per millisecond in
// each browser; the page's cost per animation frame during a pass at
// 1920x1080 and device pixel ratios 1 and 2, and frames per pass; animation
// frames while quiet; navigation to the first frame.
// usage: node bench/web.mjs SITE PAUSE_WASM
import { readFileSync } from 'node:fs';
import { launch, serve, sleep } from '../tests/web/harness.mjs';

const [site, pauseWasm] = process.argv.slice(2);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fixed = (v, d = 2) => (v === undefined ? 'n/a' : v.toFixed(d));

// The presenter's animation frames, timed on the page's thread, before its
// script runs.
function instrument() {
  const seen = { frames: [] };
  window.__bench = seen;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((time) => {
    const start = performance.now();
    let area = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
      area += rest.length >= 6 ? rest[4] * rest[5] : image.width * image.height;
      return put.call(this, image, ...rest);
    };
    try {
      callback(time);
    } finally {
      CanvasRenderingContext2D.prototype.putImageData = put;
      seen.frames.push({ start, ms: performance.now() - start, area });
    }
  });
}

const server = await serve(site);
for (const name of ['chromium', 'firefox']) {
  const browser = await launch(name);
  for (const ratio of [1, 2]) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(instrument);
    await page.setViewport({ width: 1920, height: 1080, deviceScaleFactor: ratio });
    // Chromium's trace carries the worker's User Timing measures; nothing
    // can be evaluated in the worker itself, which never returns to its
    // event loop.
    const traced = name === 'chromium' && ratio === 1;
    if (traced) await page.tracing.start({ categories: ['blink.user_timing'] });
    await page.goto(server.url);
    // Four passes.
    await sleep(8500);
    const frames = await page.evaluate(() => window.__bench.frames);
    const first = frames[0]?.start;
    const full = 1920 * 1080 * ratio * ratio;
    // A pass: from the frame that shows its clear to the last before a gap.
    const passes = [];
    for (const f of frames) {
      if (f.area === full && (!passes.length || f.start - passes.at(-1).at(-1).start > 500))
        passes.push([f]);
      else if (passes.length) passes.at(-1).push(f);
    }
    const drawn = passes.slice(1);  // the first is the window's first showing
    const during = drawn.flat();
    // The quiet stretch starts just after a pass: 150 ms without a frame,
    // at most 350 ms after the pass's clear, so that 1.5 s end before the
    // next tick.
    await page.waitForFunction((area) => {
      const f = window.__bench.frames, now = performance.now();
      const clear = f.findLast((x) => x.area === area);
      return clear && now - clear.start < 350 && now - f.at(-1).start > 150;
    }, { polling: 10, timeout: 5000 }, full);
    const quietFrom = await page.evaluate(() => performance.now());
    await sleep(1500);
    const quietTo = await page.evaluate(() => performance.now());
    const quiet = (await page.evaluate(() => window.__bench.frames))
      .filter((f) => f.start >= quietFrom && f.start <= quietTo);
    let workerPass = [];
    if (traced) {
      const trace = JSON.parse(new TextDecoder().decode(await page.tracing.stop()));
      const marks = trace.traceEvents.filter((e) => e.name === 'lorventi pass');
      const begins = marks.filter((e) => e.ph === 'b'), ends = marks.filter((e) => e.ph === 'e');
      workerPass = begins.map((e, i) => (ends[i].ts - e.ts) / 1000);
    }
    const steps = await page.evaluate(async (bytes) => {
      const { instance } = await WebAssembly.instantiate(new Uint8Array(bytes));
      const run = (times) => {
        const t = performance.now();
        instance.exports.pauses(30000, times);
        return performance.now() - t;
      };
      run(200);
      const ms = [];
      for (let i = 0; i < 5; i++) ms.push(run(2000));
      ms.sort((a, b) => a - b);
      return 2000 * 30000 / ms[2];
    }, [...readFileSync(pauseWasm)]);
    console.log(`${name} at DPR ${ratio} (1920x1080 CSS, ${1920 * ratio}x${1080 * ratio} device):`);
    if (ratio === 1) {
      console.log(workerPass.length
        ? `  worker pass (User Timing in the trace): median ${fixed(median(workerPass))} ms of ${workerPass.map((v) => fixed(v, 1)).join(', ')}`
        : '  worker pass: not measured (no trace of the worker in this browser)');
      console.log(`  pause: ${fixed(steps / 1000, 0)} k steps/ms`);
      console.log(`  navigation to first frame: ${fixed(first, 0)} ms`);
    }
    console.log(`  frames a pass: ${drawn.map((p) => p.length).join(', ')}`);
    console.log(`  main thread a frame during a pass: median ${fixed(median(during.map((f) => f.ms)))} ms,` +
                ` max ${fixed(Math.max(...during.map((f) => f.ms)))} ms (the clear's frame)`);
    console.log(`  animation frames over ${fixed(quietTo - quietFrom, 0)} ms of a quiet page: ${quiet.length}`);
    await page.close();
  }
  await browser.close();
}
server.close();
