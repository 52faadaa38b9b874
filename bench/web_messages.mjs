// How the page's processes grow with the way frames are carried, fast: a
// sender worker posts passes of frames the sizes of the program's (2 to 4
// messages, 33 kB a pass) as fast as the receiver acknowledges them, and
// each engine's processes are read from /proc every second. For each way
// (route/carry) it prints the page process's growth, and all the browser's
// processes', per 100k frames after a warm-up (least squares over the
// frames received), in Chromium, Firefox ESR and WebKitGTK side by side, a
// new browser for each way.
//   route: page (the worker posts to the page), port (to the page down a
//     MessageChannel port), worker (to a second worker down a port);
//   carry: new (a new transferred buffer a frame, in powers of two from
//     4 kB), giveback (the receiver hands each buffer back to be filled
//     again, at most 16 kept), exact (a new exact-size transferred buffer),
//     clone (an exact-size Uint32Array copied, nothing transferred), array
//     (a plain array copied).
// usage: node bench/web_messages.mjs [--engines=chromium,firefox,webkit]
//          [--cases=page/new,page/giveback,...] [--warmup=20000] [--frames=100000]
//          [--gap=4] [--draw=0] [--site=build/web/site]   (--gap: ms between passes, 0 as fast
//          as the receiver takes them; --draw=1: the page draws what comes to it with the
//          site's present.js, at 1920x1080)
//          (needs tests/web/node_modules: `npm ci` there)
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve, sleep } from '../tests/web/harness.mjs';
import { descendants, label, memory, parentOf, signed, slope } from './web_processes.mjs';

const options = {
  engines: 'chromium,firefox,webkit', warmup: 20000, frames: 100000, gap: 4, draw: 0, site: 'build/web/site',
  cases: 'page/new,page/giveback,page/exact,page/clone,page/array,port/giveback,port/clone,' +
         'worker/new,worker/giveback,worker/clone',
};
for (const arg of process.argv.slice(2)) {
  const m = /^--(\w+)=(.*)$/.exec(arg);
  if (!m || !(m[1] in options)) throw new Error(`unknown option ${arg}`);
  options[m[1]] = typeof options[m[1]] === 'number' ? Number(m[2]) : m[2];
}
const cases = options.cases.split(',');
const PAGE_PROCESS = /renderer|tab$|WebKitWebProc/;

// The bench's page with the site's presenter beside it.
const folder = mkdtempSync(join(tmpdir(), 'lorventi-messages-'));
cpSync(join(dirname(fileURLToPath(import.meta.url)), 'web_messages'), folder, { recursive: true });
if (options.draw) {
  for (const file of ['present.js', 'wire.js']) cpSync(join(options.site, file), join(folder, file));
}
const server = await serve(folder, { instrument: false });
const children = () => descendants([process.pid]).filter((p) => parentOf(p) === process.pid);

// One browser starts at a time, so that each knows its own processes.
let starting = Promise.resolve();
function start(name) {
  const started = starting.then(async () => {
    const before = new Set(children());
    const browser = await launch(name);
    const page = await browser.newPage({ width: 1920, height: 1080 });
    return { browser, page, roots: children().filter((p) => !before.has(p)) };
  });
  starting = started.catch(() => {});
  return started;
}

async function measure(name, way) {
  const [route, carry] = way.split('/');
  const { browser, page, roots } = await start(name);
  try {
    await page.goto(`${server.url}?route=${route}&carry=${carry}&gap=${options.gap}&draw=${options.draw}`);
    const received = () => page.evaluate(() => window.__bench?.received ?? 0);
    await page.waitFor((n) => window.__bench?.received >= n, options.warmup, 600000);
    const samples = [];
    const began = Date.now();
    for (;;) {
      const frames = await received();
      const sample = { frames, memory: {}, labels: {} };
      for (const pid of descendants(roots)) {
        const m = memory(pid);
        if (!m) continue;
        sample.memory[pid] = m.rss;
        sample.labels[pid] = label(pid);
      }
      samples.push(sample);
      if (frames >= options.warmup + options.frames) break;
      await sleep(1000);
    }
    const seconds = (Date.now() - began) / 1000;
    const last = samples.at(-1);
    const pids = Object.keys(last.memory).filter((p) => samples.every((s) => p in s.memory));
    const grows = (pid) => slope(samples.map((s) => [s.frames, s.memory[pid]])) * 100000;
    const pagePids = pids.filter((p) => PAGE_PROCESS.test(last.labels[p]));
    const pagePid = pagePids.sort((a, b) => last.memory[b] - last.memory[a])[0];
    const all = pids.reduce((a, p) => a + grows(p), 0);
    const result = { name, way, rate: (last.frames - samples[0].frames) / seconds,
                     from: samples[0].memory[pagePid], to: last.memory[pagePid],
                     page: grows(pagePid), all, label: last.labels[pagePid] };
    console.log(`${name} ${way}: ${result.rate.toFixed(0)} frames/s; ${result.label} ` +
                `${result.from.toFixed(1)} -> ${result.to.toFixed(1)} MB, ${signed(result.page)} MB ` +
                `per 100k frames (all processes ${signed(all)})`);
    return result;
  } finally {
    await page.close().catch(() => {});
    await browser.close();
  }
}

const engines = options.engines.split(',');
const results = await Promise.all(engines.map(async (name) => {
  const mine = [];
  for (const way of cases) {
    try {
      mine.push(await measure(name, way));
    } catch (e) {
      console.log(`${name} ${way}: ${e.message}`);
      mine.push(null);
    }
  }
  return mine;
}));
server.close();
rmSync(folder, { recursive: true, force: true });

console.log(`\nMB per 100k frames after ${options.warmup} (page process; all the browser's processes)`);
console.log(['way'.padEnd(16), ...engines.map((e) => e.padEnd(22))].join(''));
cases.forEach((way, i) => {
  console.log([way.padEnd(16), ...results.map((r) => (r[i]
    ? `${signed(r[i].page)}; ${signed(r[i].all)}` : 'failed').padEnd(22))].join(''));
});
