// The page left running, for bench/web_soak.sh: Chromium, Firefox ESR and
// WebKitGTK side by side, each showing the page at 1920x1080 CSS pixels, for
// an hour after ten minutes' warm-up (by default). Every 30 s each browser
// process's memory is read from /proc (resident and proportional set); at
// the end, and every ten minutes on the way, each process's growth after
// the warm-up is printed in MB an hour (the least-squares slope), with the
// JS heaps where the engine tells them (Chromium's page and worker, through
// its DevTools protocol) and the animation frames a pass.
// usage: node bench/web_soak.mjs SITE [--minutes=70] [--warmup=10]
//          [--engines=chromium,firefox,webkit] [--ratio=1] [--samples=FILE]
// SITE bench/web_soak_empty is a page with nothing drawn: what the engine
// grows by of itself, to set the page's figures beside.
import { appendFileSync } from 'node:fs';
import { launch, serve, sleep } from '../tests/web/harness.mjs';
import { descendants, label, memory, parentOf, signed, slope } from './web_processes.mjs';

const options = { minutes: 70, warmup: 10, engines: 'chromium,firefox,webkit', ratio: 1, samples: '' };
const sites = [];
for (const arg of process.argv.slice(2)) {
  const m = /^--(\w+)=(.*)$/.exec(arg);
  if (m && m[1] in options) options[m[1]] = typeof options[m[1]] === 'number' ? Number(m[2]) : m[2];
  else if (m) throw new Error(`unknown option ${arg}`);
  else sites.push(arg);
}
if (sites.length !== 1 || !(options.warmup < options.minutes))
  throw new Error('usage: node bench/web_soak.mjs SITE [--minutes=70] [--warmup=10] [--engines=...]');
const SAMPLE_MS = 30000;

// Counted in the page, with nothing kept that grows: the animation frames
// of each pass, the page's or its drawing worker's (a gap of over 500 ms
// between frames starts a new one; the last hundred passes kept) and the
// bytes of commands posted.
function countFrames() {
  const seen = { frames: 0, passes: [], current: 0, last: 0, posts: 0, bytes: 0 };
  window.__soak = seen;
  const frame = () => {
    const now = performance.now();
    if (seen.current && now - seen.last > 500) {
      seen.passes.push(seen.current);
      if (seen.passes.length > 100) seen.passes.shift();
      seen.current = 0;
    }
    seen.current++;
    seen.frames++;
    seen.last = now;
  };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((time) => {
    frame();
    callback(time);
  });
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', ({ data }) => {
        if (data.drawn) frame();
        if (!data.frame) return;
        seen.posts++;
        seen.bytes += data.frame.byteLength;
      });
    }
  };
}

// --- the engines ---
const server = await serve(sites[0], { instrument: false, extra: `(${countFrames})();` });
const children = () => descendants([process.pid]).filter((p) => parentOf(p) === process.pid);
const engines = [];
for (const name of options.engines.split(',')) {
  const before = new Set(children());
  const browser = await launch(name, { ratio: options.ratio });
  const page = await browser.newPage({ width: 1920, height: 1080, ratio: options.ratio });
  await page.goto(server.url);
  await page.waitFor(() => window.__soak && window.__soak.frames > 0, null, 30000);
  // The processes this browser started (its driver and X server too, for
  // WebKit); the ones it starts later are found below them.
  const roots = children().filter((p) => !before.has(p));
  let heaps = null;
  if (name === 'chromium') {
    const client = await page.page.target().createCDPSession();
    heaps = async () => {
      const used = async (session) => (await session.send('Runtime.getHeapUsage')).usedSize / 1048576;
      const heaps = { page: await used(client) };
      for (const worker of page.page.workers())
        heaps[`worker ${worker.url().split('/').at(-1)}`] = await used(worker.client);
      return heaps;
    };
  }
  engines.push({ name, browser, page, roots, heaps, start: Date.now(), samples: [] });
  console.log(`${name}: started, processes ${descendants(roots).map((p) => `${p} ${label(p)}`).join(', ')}`);
}

// MB an hour, from [minute, MB] points.
const fit = (points) => slope(points) * 60;
const f1 = (v) => (v === undefined || Number.isNaN(v) ? 'n/a' : v.toFixed(1));

function report(engine, final) {
  const minutes = (Date.now() - engine.start) / 60000;
  const after = engine.samples.filter((s) => s.minute >= options.warmup);
  const lines = [`${engine.name} at ratio ${options.ratio}, ${minutes.toFixed(0)} min` +
    ` (growth over the ${Math.max(0, minutes - options.warmup).toFixed(0)} min after the first` +
    ` ${options.warmup}, least squares, MB an hour)${final ? '' : ', so far'}:`];
  if (after.length < 2) return `${lines[0]} not yet`;
  const pids = [...new Set(after.flatMap((s) => Object.keys(s.memory)))];
  let total = 0;
  for (const pid of pids) {
    const mine = after.filter((s) => s.memory[pid]);
    const first = mine[0].memory[pid], last = mine.at(-1).memory[pid];
    const rss = fit(mine.map((s) => [s.minute, s.memory[pid].rss]));
    const pss = fit(mine.map((s) => [s.minute, s.memory[pid].pss]));
    if (mine.length === after.length) total += rss;
    lines.push(`  ${pid} ${mine[0].labels[pid]}: RSS ${f1(first.rss)} -> ${f1(last.rss)} MB, ` +
               `${signed(rss)} MB/h (PSS ${f1(first.pss)} -> ${f1(last.pss)}, ${signed(pss)} MB/h)` +
               (mine.length === after.length ? '' : `, for ${mine.length} of ${after.length} samples`));
  }
  // (Proportional sets move as other programs share the same pages or stop.)
  lines.push(`  all its processes (RSS): ${signed(total)} MB/h`);
  const heap = after.filter((s) => s.heap);
  if (heap.length) {
    for (const part of Object.keys(heap.at(-1).heap)) {
      const mine = heap.filter((s) => part in s.heap);
      lines.push(`  JS heap, ${part}: ${f1(mine[0].heap[part])} -> ${f1(mine.at(-1).heap[part])} MB, ` +
                 `${signed(fit(mine.map((s) => [s.minute, s.heap[part]])))} MB/h`);
    }
  } else {
    lines.push('  JS heap: not told by this engine');
  }
  const counts = engine.samples.at(-1).counts, before = after[0].counts;
  const passes = counts.passes.slice().sort((a, b) => a - b);
  lines.push(`  frames a pass: median ${passes[passes.length >> 1]} (${passes[0]}–${passes.at(-1)}) ` +
             `of the last ${passes.length} passes; ${counts.frames - before.frames} frames, ` +
             `${((counts.bytes - before.bytes) / 1024 / Math.max(1, counts.frames - before.frames)).toFixed(1)} kB` +
             ` posted a frame, ${(counts.posts - before.posts)} posts`);
  return lines.join('\n');
}

const end = Date.now() + options.minutes * 60000;
let nextReport = Date.now() + 10 * 60000;
for (;;) {
  for (const engine of engines) {
    const pids = descendants(engine.roots);
    const sample = { minute: (Date.now() - engine.start) / 60000, memory: {}, labels: {} };
    for (const pid of pids) {
      const m = memory(pid);
      if (!m) continue;
      sample.memory[pid] = m;
      sample.labels[pid] = label(pid);
    }
    try {
      sample.counts = await engine.page.evaluate(() => window.__soak);
      if (engine.heaps) sample.heap = await engine.heaps();
    } catch (e) {
      console.log(`${engine.name}: ${e.message}`);
      sample.counts = engine.samples.at(-1)?.counts;
    }
    engine.samples.push(sample);
    if (options.samples) appendFileSync(options.samples, `${JSON.stringify({ engine: engine.name, ...sample })}\n`);
  }
  if (Date.now() >= end) break;
  if (Date.now() >= nextReport) {
    nextReport += 10 * 60000;
    for (const engine of engines) console.log(report(engine, false));
  }
  await sleep(Math.min(SAMPLE_MS, Math.max(0, end - Date.now())));
}
for (const engine of engines) console.log(report(engine, true));
for (const engine of engines) {
  await engine.page.close().catch(() => {});
  await engine.browser.close();
}
server.close();
