// The web figures, in Debian's Chromium and Firefox ESR (headless) and
// WebKitGTK (MiniBrowser under Xvfb), for bench/web.sh: the worker's pass
// (the time it posts at each pass's end) and the pause's steps per
// microsecond in each browser; the page's main-thread time per presented
// frame during a pass at 1920x1080 CSS pixels and ratios 1 and 2 (what the
// worker's messages cost the page plus the animation frame, or, where a
// worker of the page's draws, the messages alone; that worker's own time a
// frame is printed beside), and frames per pass; animation frames asked for
// between passes;
// navigation to the first frame.
// usage: node bench/web.mjs SITE PAUSE_WASM
import { readFileSync } from 'node:fs';
import { launch, quietStretches, serve, sleep } from '../tests/web/harness.mjs';

const [site, pauseWasm] = process.argv.slice(2);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fixed = (v, d = 2) => (v === undefined || Number.isNaN(v) ? 'n/a' : v.toFixed(d));

// Added to the tests' instrument: each frame message's handling time (and
// the drawing worker's messages'), charged to the animation frame that
// draws it.
function timeMessages() {
  const seen = window.__lorventi;
  seen.handling = 0;
  seen.passes = [];
  seen.onMessage = (entry, data) => {
    if ('pass' in data) seen.passes.push(data.pass);
  };
  // The page's own listeners only, not the instrument's.
  const InstrumentedWorker = window.Worker;
  window.Worker = class extends InstrumentedWorker {
    constructor(...args) {
      super(...args);
      this.timed = true;
    }
    addEventListener(type, listener, ...rest) {
      if (type !== 'message' || !this.timed) return super.addEventListener(type, listener, ...rest);
      return super.addEventListener(type, (event) => {
        const start = performance.now();
        listener(event);
        if (event.data.frame || event.data.drawn || event.data.dropped)
          seen.handling += performance.now() - start;
      }, ...rest);
    }
  };
  seen.onFrame = (frame) => {
    frame.page = (frame.drawer ? 0 : frame.ms) + seen.handling;
    seen.handling = 0;
  };
}

const server = await serve(site, { extra: `(${timeMessages})();` });
for (const name of ['chromium', 'firefox', 'webkit']) {
  for (const ratio of [1, 2]) {
    // WebKitGTK takes its ratio for the whole browser.
    const browser = await launch(name, { ratio });
    const page = await browser.newPage({ width: 1920, height: 1080, ratio });
    const started = Date.now();
    await page.goto(server.url);
    await page.waitFor(() => window.__lorventi.frames.length > 0, null, 15000);
    const first = await page.evaluate(() => window.__lorventi.frames[0].at);
    // Eight passes.
    await sleep(16500 - (Date.now() - started));
    const seen = await page.evaluate(() => ({ frames: window.__lorventi.frames,
      passes: window.__lorventi.passes, messages: window.__lorventi.messages }));
    // A pass's frames: from its clear's to the last before a gap.
    const passes = [];
    for (const f of seen.frames) {
      if (!passes.length || f.at - passes.at(-1).at(-1).at > 500) passes.push([f]);
      else passes.at(-1).push(f);
    }
    const drawn = passes.slice(1);  // the first is the window's first showing
    const during = drawn.flat().map((f) => f.page);
    const drawer = drawn.flat().filter((f) => f.drawer).map((f) => f.ms);
    const bytes = seen.messages.filter((m) => m.kind === 'frame').reduce((n, m) => n + 4 * m.ops.at(-1), 0);
    // The quiet stretches, told by the page's state (from a pass's last
    // frame to the next tick's first message), not by a span of time that a
    // slow pass's last frames or the driver's round trip would push into
    // the next tick.
    const stretches = (await page.evaluate(quietStretches)).filter((q) => q.start !== null);
    const quietFrames = stretches.reduce((n, q) => n + q.asked, 0);
    const quietMs = stretches.reduce((n, q) => n + q.ms, 0);
    const timers = await page.evaluate(() => window.__lorventi.timers.length);
    console.log(`${name} at ratio ${ratio} (1920x1080 CSS, ${1920 * ratio}x${1080 * ratio} device):`);
    if (ratio === 1) {
      const steps = await page.evaluate(async (bytes) => {
        const { instance } = await WebAssembly.instantiate(new Uint8Array(bytes));
        const run = (times) => {
          const t = performance.now();
          instance.exports.pauses(30000, times);
          return performance.now() - t;
        };
        // Long enough runs for a clock that steps by a millisecond.
        run(2000);
        const ms = [];
        for (let i = 0; i < 5; i++) ms.push(run(20000));
        ms.sort((a, b) => a - b);
        return 20000 * 30000 / ms[2];
      }, [...readFileSync(pauseWasm)]);
      console.log(`  worker pass: the first ${fixed(seen.passes[0], 1)} ms, then median ` +
                  `${fixed(median(seen.passes.slice(1)), 1)} ms of ${seen.passes.slice(1).map((v) => fixed(v, 1)).join(', ')}`);
      console.log(`  pause: ${fixed(steps / 1000, 0)} steps/µs`);
      console.log(`  navigation to first frame: ${fixed(first, 0)} ms`);
    }
    console.log(`  frames a pass: ${drawn.map((p) => p.length).join(', ')}; posted ${fixed(bytes / 1024 / seen.messages.filter((m) => m.kind === 'pass').length, 1)} kB a pass`);
    console.log(`  main thread a frame during a pass: median ${fixed(median(during))} ms,` +
                ` mean ${fixed(during.reduce((a, b) => a + b, 0) / during.length)} ms,` +
                ` worst ${fixed(Math.max(...during))} ms`);
    if (drawer.length) {
      console.log(`  the drawing worker a frame (off the page's thread): median ${fixed(median(drawer))} ms,` +
                  ` worst ${fixed(Math.max(...drawer))} ms`);
    }
    console.log(`  between passes (${stretches.length} stretches, ${fixed(quietMs / 1000, 1)} s): ` +
                `${quietFrames} animation frames asked for; ${timers} timers of the page's over the run`);
    await page.close();
    await browser.close();
  }
}
server.close();
