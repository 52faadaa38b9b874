// The web build's page in a real browser, looked at through screenshots.
// usage: node page_test.mjs chromium|firefox GROUP   (GROUP: see `groups`)
// Needs LORVENTI_SITE (the built site) and LORVENTI_SKY_PICTURE (the native
// sky-picture, for the skies to compare with).
import { launch, reference, screenshot, serve, sleep, waitForScreen, difference } from './harness.mjs';

const [browserName, group] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SKY_PICTURE) {
  console.error('page_test.mjs: LORVENTI_SITE and LORVENTI_SKY_PICTURE must be set');
  process.exit(2);
}
const WIDTH = 1280, HEIGHT = 800;
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

// Set up in the page before its own script runs: what the tests look at
// that the page does not show. Frames are the animation frames the page's
// presenter ran, each with the area it put on the canvas; workers are the
// page's workers and whether they were ended; window.close is recorded
// rather than done, so that the empty page can be looked at.
function instrument() {
  const seen = { frames: [], workers: [], closed: false, contextmenus: [], mousedowns: [],
                 onFrame: null };
  window.__lorventi = seen;
  const raf = window.requestAnimationFrame.bind(window);
  let current = null;
  window.requestAnimationFrame = (callback) => raf((time) => {
    current = { at: performance.now(), area: 0 };
    try {
      callback(time);
    } finally {
      seen.frames.push(current);
      const frame = current;
      current = null;
      if (seen.onFrame) seen.onFrame(frame);
    }
  });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (current) current.area += rest.length >= 6 ? rest[4] * rest[5] : image.width * image.height;
    return put.call(this, image, ...rest);
  };
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.ended = false;
      seen.workers.push(this);
    }
    terminate() {
      this.ended = true;
      super.terminate();
    }
  };
  window.close = () => { seen.closed = true; };
  addEventListener('contextmenu', (e) => seen.contextmenus.push(e.defaultPrevented));
  addEventListener('mousedown', (e) => seen.mousedowns.push([e.button, e.defaultPrevented]));
}

async function open(browser, url, { width = WIDTH, height = HEIGHT, ratio = 1, touch = false } = {}) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.evaluateOnNewDocument(instrument);
  await page.setViewport({ width, height, deviceScaleFactor: ratio, hasTouch: touch });
  await page.goto(url);
  // Ready once the program has shown its window: the first frame is up.
  await page.waitForFunction((w) => window.__lorventi.frames.length > 0 &&
    document.querySelector('canvas')?.width === w, { timeout: 15000 }, Math.round(width * ratio));
  return page;
}

const frames = (page) => page.evaluate(() => window.__lorventi.frames.length);

// The program has ended: no canvas, an empty page, window.close asked for,
// every worker ended, and no frame over the next tick.
async function checkClosed(page, what) {
  const gone = await page.waitForFunction(() => !document.querySelector('canvas'), { timeout: 3000 })
    .then(() => true, () => false);
  check(gone, `${what}: the canvas is gone`);
  const before = await frames(page);
  await sleep(2300);
  const state = await page.evaluate(() => ({
    children: document.body.children.length, text: document.body.textContent.trim(),
    closed: window.__lorventi.closed, workers: window.__lorventi.workers.length,
    ended: window.__lorventi.workers.every((w) => w.ended),
  }));
  check(state.children === 0 && state.text === '', `${what}: the page is left empty`);
  check(state.closed, `${what}: the page asked to close its window`);
  check(state.workers > 0 && state.ended, `${what}: the worker was ended`);
  check(await frames(page) === before, `${what}: no frame (no tick) afterwards`);
}

async function skies(browser, url, ratio) {
  const page = await open(browser, url, { ratio });
  const w = Math.round(WIDTH * ratio), h = Math.round(HEIGHT * ratio);
  const head = await page.evaluate(() => [document.title,
    document.querySelector('link[rel=icon]')?.href]);
  check(head[0] === 'Лорвенти', `the title is ${head[0]}`);
  const icon = await fetch(head[1]).then((r) => r.ok && r.headers.get('content-type'), () => false);
  check(icon === 'image/png', `the favicon is served (${icon})`);
  for (const pass of [1, 2]) {
    const why = await waitForScreen(page, reference(w, h, pass, ratio), 4500);
    check(!why, `at ${ratio} device pixels a CSS pixel, sky ${pass} exact in ${w}x${h} device pixels` +
          (why ? ` (${why})` : ''));
  }
  await page.close();
}

const centre = { x: WIDTH / 2, y: HEIGHT / 2 };

async function clickWith(page, keys, options = {}) {
  for (const key of keys) await page.keyboard.down(key);
  await page.mouse.click(centre.x, centre.y, options);
  for (const key of keys.toReversed()) await page.keyboard.up(key);
}

async function clicks(browser, url) {
  const page = await open(browser, url);
  const sky1 = reference(WIDTH, HEIGHT, 1, 1);
  check(!await waitForScreen(page, sky1, 4500), 'the first sky is up');
  const quiet = await frames(page);
  await page.mouse.click(centre.x, centre.y, { button: 'right' });
  await page.mouse.click(centre.x, centre.y, { button: 'middle' });
  for (const key of ['Escape', 'Enter', 'a', 'ArrowDown']) await page.keyboard.press(key);
  await sleep(200);
  check(await frames(page) === quiet && !difference(await screenshot(page), sky1),
        'right, middle and keys change nothing (no frame, the same sky)');
  const seen = await page.evaluate(() => ({ menus: window.__lorventi.contextmenus }));
  check(seen.menus.length > 0 && seen.menus.every((prevented) => prevented),
        'the right button opens no menu (contextmenu prevented)');

  // Shift+left repaints; dragged on, as a selection would be, it selects
  // and drags nothing.
  await page.keyboard.down('Shift');
  await page.mouse.move(centre.x - 100, centre.y - 100);
  await page.mouse.down();
  await page.mouse.move(centre.x + 100, centre.y + 100, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  check(!await waitForScreen(page, reference(WIDTH, HEIGHT, 0, 1), 1500),
        'Shift+left repaints: the background and the frame');
  // NOTE: headless browsers show no selection, drag image or autoscroll
  // widget to look at, so what is checked is that every press on the canvas
  // was kept from the browser's default handling, which starts them.
  const downs = await page.evaluate(() => window.__lorventi.mousedowns);
  check([0, 1, 2].every((b) => downs.some(([button]) => button === b)) &&
        downs.every(([, prevented]) => prevented),
        `every press (left, middle, right) kept from the browser: no selection, drag or autoscroll (${JSON.stringify(downs)})`);
  check(!await waitForScreen(page, reference(WIDTH, HEIGHT, 2, 1), 4000),
        'and the next tick draws the second sky');
  await clickWith(page, []);
  await checkClosed(page, 'left click');

  await page.reload();
  await page.waitForFunction(() => document.querySelector('canvas'), { timeout: 15000 });
  check(!await waitForScreen(page, sky1, 4500), 'a reload starts again from the first sky');
  await page.close();
}

async function closing(browser, url) {
  const cases = [[['Control'], 'Ctrl+left'], [['Alt'], 'Alt+left'],
                 [['Shift', 'Control'], 'Shift+Ctrl+left'], [['Shift', 'Alt'], 'Shift+Alt+left']];
  for (const [keys, what] of cases) {
    const page = await open(browser, url);
    await clickWith(page, keys);
    await checkClosed(page, what);
    await page.close();
  }
  const page = await open(browser, url, { touch: true });
  await page.touchscreen.tap(centre.x, centre.y);
  await checkClosed(page, 'a tap');
  await page.close();
}

// A Shift+left that comes while a pass draws: the page sends it from the
// animation frame that shows the pass's clear, so the worker is mid-pass;
// frames that show more of the pass after it prove it was. The pass must
// end before the repaint: the screen ends up empty.
async function duringPass(browser, url) {
  const page = await open(browser, url);
  const blank = reference(WIDTH, HEIGHT, 0, 1);
  let proven = false;
  for (let attempt = 0; attempt < 3 && !proven; attempt++) {
    await page.evaluate(() => {
      const seen = window.__lorventi;
      const full = () => document.querySelector('canvas').width * document.querySelector('canvas').height;
      seen.clickedAt = -1;
      seen.onFrame = (frame) => {
        if (seen.clickedAt >= 0 || frame.area < full()) return;
        seen.clickedAt = seen.frames.length;
        document.querySelector('canvas').dispatchEvent(new MouseEvent('mousedown',
          { button: 0, shiftKey: true, bubbles: true, cancelable: true }));
      };
    });
    await page.waitForFunction(() => window.__lorventi.clickedAt >= 0, { timeout: 4000 });
    await sleep(300);
    const after = await page.evaluate(() => {
      const seen = window.__lorventi;
      seen.onFrame = null;
      const full = document.querySelector('canvas').width * document.querySelector('canvas').height;
      const later = seen.frames.slice(seen.clickedAt);
      return { partial: later.findIndex((f) => f.area < full), last: later.at(-1)?.area === full };
    });
    const why = difference(await screenshot(page), blank);
    if (after.partial >= 0) {
      proven = true;
      check(!why, `Shift+left during a pass repaints after the pass's last star${why ? ` (${why})` : ''}`);
    }
  }
  check(proven, 'a Shift+left reached the page while a pass was drawing');
  await page.close();
}

// The top-left corner of an image.
function crop(image, width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    image.rgba.copy(rgba, y * width * 4, y * image.width * 4, (y * image.width + width) * 4);
  return { width, height, rgba };
}

// Hidden, the page is the minimised window: a tick still clears and draws,
// and the size stays what it was, even if the viewport changed meanwhile.
// Shown again, the next pass fits the viewport.
async function hiddenAndResized(browser, url) {
  const other = await browser.newPage();  // the tab to put in front
  const page = await open(browser, url);
  await page.evaluate(() => {
    window.__lorventi.resizes = [];
    addEventListener('resize', () => window.__lorventi.resizes.push(
      [document.hidden, innerWidth, Math.round(performance.now() - window.__lorventi.frames[0].at)]));
  });
  // The window was shown with the first frame; the ticks come every 2 s
  // after it. Hidden across two: the second comes well after the browser
  // has told the page its new size.
  const shown = await page.evaluate(() => window.__lorventi.frames[0].at);
  const pageTime = () => page.evaluate(() => performance.now());
  await other.bringToFront();
  check(await page.evaluate(() => document.hidden), 'the page is hidden behind another tab');
  await page.setViewport({ width: 1000, height: 640, deviceScaleFactor: 1 });
  await sleep(shown + 4400 - await pageTime());
  const resizes = await page.evaluate(() => window.__lorventi.resizes);
  await page.bringToFront();
  const why = await waitForScreen(page, crop(reference(WIDTH, HEIGHT, 2, 1), 1000, 640), 600);
  const before = await pageTime() < shown + 5950;
  // NOTE: Chromium tells a hidden tab of its new size only once it is shown
  // again, so there the size is kept whatever the program does; Firefox
  // tells it while hidden (about 2 s later), so there the size kept across
  // the second tick is the minimised state's doing.
  check(!why && before, `hidden at two ticks, it drew the second sky at its size, 1280x800` +
        `${why ? ` (${why})` : ''}${before ? '' : ' (looked too late: the second tick had come)'}` +
        ` (resize events while hidden: ${JSON.stringify(resizes)})`);
  await other.close();
  const fits = await waitForScreen(page, reference(1000, 640, 3, 1), 4000);
  check(!fits, `shown again at 1000x640, the next pass fits${fits ? ` (${fits})` : ''}`);
  // And a resize of a page in view, to a larger one.
  await page.setViewport({ width: 1200, height: 760, deviceScaleFactor: 1 });
  const larger = await waitForScreen(page, reference(1200, 760, 4, 1), 4000);
  check(!larger, `after a resize to 1200x760 the next pass fits${larger ? ` (${larger})` : ''}`);
  // The same CSS size at two device pixels a CSS pixel.
  await page.setViewport({ width: 1200, height: 760, deviceScaleFactor: 2 });
  const denser = await waitForScreen(page, reference(2400, 1520, 5, 2), 4000);
  check(!denser, `at 2 device pixels a CSS pixel, the next pass fits 2400x1520${denser ? ` (${denser})` : ''}`);
  await page.close();
}

async function notIsolated(browser) {
  const plain = await serve(site, false);
  const page = await browser.newPage();
  await page.goto(plain.url);
  const seen = await page.evaluate(() => ({
    lines: [...document.body.children].map((e) => e.tagName + ':' + e.textContent),
    canvas: !!document.querySelector('canvas') }));
  check(seen.lines.length === 1 && seen.lines[0].startsWith('P:') && !seen.canvas &&
        seen.lines[0].includes('Cross-Origin-Opener-Policy: same-origin') &&
        seen.lines[0].includes('Cross-Origin-Embedder-Policy: require-corp'),
        `without the two headers the page says so in one line: ${seen.lines.join(' | ')}`);
  await page.close();
  plain.close();
}

const groups = {
  'sky-1': (b, u) => skies(b, u, 1),
  'sky-2': (b, u) => skies(b, u, 2),
  'sky-1.5': (b, u) => skies(b, u, 1.5),
  clicks,
  closing,
  'during-pass': duringPass,
  'hidden-resize': hiddenAndResized,
  'no-isolation': (b) => notIsolated(b),
};

const server = await serve(site);
const browser = await launch(browserName);
try {
  await groups[group](browser, server.url);
} catch (e) {
  check(false, `${group}: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures.length ? 1 : 0);
