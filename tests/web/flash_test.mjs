// No light frame before the sky: the page, loaded afresh and reloaded in a
// real browser window (headful, on an Xvfb of its own), is watched on the
// screen every 5 ms from the navigation until the program's first frame is
// up, 15 loads: no frame of it is light, nor any colour but the page's
// before (black, or the sky on a reload) and the sky's. (A light frame that a browser
// paints before a page's background comes in about a third of loads and
// lasts about 15 ms.)
// usage: node flash_test.mjs chromium|firefox|webkit   (needs LORVENTI_SITE, cc and Xlib)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { launch, onPath, serve, startXvfb } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [browserName] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site) {
  console.error('flash_test.mjs: LORVENTI_SITE must be set');
  process.exit(2);
}
const LOADS = 15;
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

// Chromium or Firefox in a window of its own on `display`, through
// puppeteer-core: its one page at the window's own size.
async function headful(name, display, profile) {
  const root = process.getuid?.() === 0;
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const browser = await puppeteer.launch(name === 'firefox'
    ? { browser: 'firefox', headless: false, userDataDir: profile, env, defaultViewport: null,
        executablePath: process.env.LORVENTI_FIREFOX ?? onPath('firefox-esr'),
        args: ['--width=1280', '--height=900'] }
    : { headless: false, userDataDir: profile, env, defaultViewport: null,
        executablePath: process.env.LORVENTI_CHROMIUM ?? onPath('chromium'),
        args: ['--window-position=0,0', '--window-size=1280,900', '--disable-gpu', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--ozone-platform=x11', ...(root ? ['--no-sandbox'] : [])] });
  const page = (await browser.pages())[0] ?? await browser.newPage();
  return {
    page: {
      goto: (url) => page.goto(url),
      reload: () => page.reload(),
      evaluate: (fn, ...args) => page.evaluate(fn, ...args),
      waitFor: (fn, arg, ms) => page.waitForFunction(fn, { timeout: ms, polling: 20 }, arg),
    },
    close: () => browser.close(),
  };
}

const dir = mkdtempSync(join(tmpdir(), 'lorventi-flash-'));
const server = await serve(site, { pages: {
  '/before.html': '<!doctype html><html style="background:#000"><body></body></html>',
  '/light.html': '<!doctype html><html style="background:#fff"><body></body></html>' } });
let xvfb = null, browser = null, grab = null;
try {
  const grabber = join(dir, 'grab');
  execFileSync(process.env.CC ?? 'cc', ['-O2', '-o', grabber, join(here, 'grab.c'), '-lX11']);
  let page, display;
  if (browserName === 'webkit') {
    browser = await launch('webkit');
    display = browser.display;
    page = await browser.newPage({ width: 1024, height: 730 });
  } else {
    xvfb = await startXvfb();
    display = xvfb.display;
    browser = await headful(browserName, display, join(dir, 'profile'));
    page = browser.page;
  }
  // Where the page is on the screen: the middle of its viewport is watched.
  await page.goto(`${server.url}before.html`);
  const [x, y, w, h] = await page.evaluate(() => {
    const left = window.mozInnerScreenX ?? screenX + (outerWidth - innerWidth) / 2;
    const top = window.mozInnerScreenY ?? screenY + outerHeight - innerHeight;
    return [left + innerWidth / 4, top + innerHeight / 4, innerWidth / 2, innerHeight / 2].map(Math.round);
  });
  const samples = [];
  grab = spawn(grabber, [x, y, w, h].map(String), { env: { ...process.env, DISPLAY: display },
                                                   stdio: ['ignore', 'pipe', 'inherit'] });
  let text = '';
  grab.stdout.on('data', (chunk) => {
    text += chunk;
    const lines = text.split('\n');
    text = lines.pop();
    for (const line of lines) samples.push(line.split(' ').map(Number));
  });
  // The watch sees a light page where the site will be.
  const next = (count) => new Promise((resolve) => {
    const wait = () => (samples.length >= count ? resolve() : grab.stdout.once('data', wait));
    wait();
  });
  // Whether one of the next 2000 looks (about 15 s) is what `wanted` says.
  const look = async (wanted) => {
    for (let looked = samples.length, last = looked + 2000; looked < last; looked += 1) {
      await next(looked + 1);
      if (wanted(samples[looked])) return true;
    }
    return false;
  };
  const isLight = ([, lit, all]) => lit > all / 4;
  await page.goto(`${server.url}light.html`);
  check(await look(isLight), `the watch at ${w}x${h}+${x}+${y} on ${display} sees a light page as light`);
  const up = () => page.waitFor(() => window.__lorventi?.frames.length > 0, null, 15000);
  // NOTE: Firefox (ESR 153) shows its own window's background, its light
  // theme's #f9f9fb, between two documents in about one navigation in 40
  // here (never in a reload), for 5-25 ms; between two pages of the test's
  // own, black and of the dark colour scheme, as often: no page can colour
  // it. That colour alone is told apart, and counted.
  const browsersOwn = ([, , , r, g, b]) => browserName === 'firefox' &&
    Math.abs(r - 249) <= 1 && Math.abs(g - 249) <= 1 && Math.abs(b - 251) <= 1;
  // The page before (black, or on a reload the sky), and the sky's dark
  // blue (its stars a few light pixels): nothing else is on the screen from
  // the navigation on.
  const isSkyOrBefore = ([, , , r, g, b], fresh) => r <= 8 && g <= 8 &&
    ((fresh && b <= 8) || Math.abs(b - 64) <= 8);
  let seen = 0, gaps = 0;
  for (let load = 0; load < LOADS; load++) {
    const fresh = load % 2 === 0;
    if (fresh) {
      // From a dark page, once it is on the screen.
      await page.goto(`${server.url}before.html`);
      if (!await look(([t, lit]) => lit === 0 && t > Date.now() - 50)) throw new Error('the dark page never showed');
    }
    const from = Date.now();
    await (fresh ? page.goto(server.url) : page.reload());
    await up();
    // The first frame's way to the screen, seen by the grabber's next looks.
    await next(samples.length + 10);
    const these = samples.filter(([t]) => t >= from);
    seen += these.length;
    const at = (frames) => frames.map(([t, , , r, g, b]) => `${Math.round(t - from)} ms: ${r},${g},${b}`).join('; ');
    const light = these.filter((sample) => isLight(sample) && !browsersOwn(sample));
    const own = these.filter((sample) => isLight(sample) && browsersOwn(sample));
    const other = these.filter((sample) => !isLight(sample) && !isSkyOrBefore(sample, fresh));
    gaps += own.length > 0;
    check(light.length === 0 && other.length === 0 && these.length > 0,
          `${fresh ? 'load' : 'reload'} ${load + 1}: ${these.length} looks at the screen, ` +
          `${light.length} light${light.length ? ` (at ${at(light)})` : ''}, ` +
          `${other.length} neither the sky's nor the page's before${other.length ? ` (at ${at(other)})` : ''}` +
          `${own.length ? `; the browser's own window between the pages (at ${at(own)})` : ''}`);
  }
  const every = samples.slice(1).map(([t], i) => t - samples[i][0]).sort((a, b) => a - b);
  console.log(`${seen} looks, every ${every[every.length >> 1]?.toFixed(1)} ms (median); ` +
              `the browser's own window between the pages in ${gaps} of ${LOADS} loads`);
} catch (e) {
  check(false, `${browserName}: ${e.stack ?? e}`);
} finally {
  grab?.kill();
  await browser?.close().catch(() => {});
  xvfb?.stop();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failures.length ? 1 : 0);
