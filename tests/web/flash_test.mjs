// No light frame before the sky: the page, loaded afresh and reloaded in a
// real browser window (headful, on an Xvfb of its own), is watched on the
// screen every 5 ms from the navigation until the program's first frame is
// up, 15 loads, and no frame of it is light. (A light frame that a browser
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
  await page.goto(`${server.url}light.html`);
  let lit = false;
  const start = samples.length;
  for (let looked = start; !lit && looked < start + 2000; looked += 1) {
    await next(looked + 1);
    lit = samples[looked][1] > samples[looked][2] / 4;
  }
  check(lit, `the watch at ${w}x${h}+${x}+${y} on ${display} sees a light page as light`);
  const up = () => page.waitFor(() => window.__lorventi?.frames.length > 0, null, 15000);
  let seen = 0;
  for (let load = 0; load < LOADS; load++) {
    const fresh = load % 2 === 0;
    if (fresh) await page.goto(`${server.url}before.html`);
    const from = Date.now();
    await (fresh ? page.goto(server.url) : page.reload());
    await up();
    // The first frame's way to the screen, seen by the grabber's next looks.
    await next(samples.length + 10);
    const these = samples.filter(([t]) => t >= from);
    seen += these.length;
    const light = these.filter(([, lit, all]) => lit > all / 4);
    check(light.length === 0 && these.length > 0,
          `${fresh ? 'load' : 'reload'} ${load + 1}: ${these.length} looks at the screen, ` +
          `${light.length} light${light.length ? ` (at ${light.map(([t]) => Math.round(t - from))} ms)` : ''}`);
  }
  const gaps = samples.slice(1).map(([t], i) => t - samples[i][0]).sort((a, b) => a - b);
  console.log(`${seen} looks, every ${gaps[gaps.length >> 1]?.toFixed(1)} ms (median)`);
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
