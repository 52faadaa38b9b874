// The web build's page in a real browser, looked at through screenshots.
// usage: node page_test.mjs chromium|firefox|webkit GROUP   (GROUP: see `groups`)
// Needs LORVENTI_SITE (the built site) and LORVENTI_SKY_PICTURE (the native
// sky-picture, for the skies to compare with).
import { difference, launch, reference, serve, sleep, waitForScreen } from './harness.mjs';

const [browserName, group] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SKY_PICTURE) {
  console.error('page_test.mjs: LORVENTI_SITE and LORVENTI_SKY_PICTURE must be set');
  process.exit(2);
}
const WIDTH = 1280, HEIGHT = 800;
const ENDED = 'Lorventi has ended. Reload the page to start it again.';
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

// Ready once the program has shown its window: its first frame is up.
async function open(browser, url, { width = WIDTH, height = HEIGHT, ratio = 1, touch = false } = {}) {
  const page = await browser.newPage({ width, height, ratio, touch });
  await page.goto(url);
  await page.waitFor((w) => window.__lorventi.frames.length > 0 &&
    document.querySelector('canvas')?.width === w, Math.round(width * ratio), 15000);
  return page;
}

const frames = (page) => page.evaluate(() => window.__lorventi.frames.length);

// The program has ended: the page says so in one line on the browser's own
// background, it asked to close its window, and the worker was ended; where
// `quiet`, no frame comes over the next tick either (an ended worker draws
// none, so once a group is enough).
async function checkEnded(page, what, quiet = false) {
  const gone = await page.waitFor(() => !document.querySelector('canvas'), null, 3000)
    .then(() => true, () => false);
  check(gone, `${what}: the canvas is gone`);
  const before = await frames(page);
  if (quiet) await sleep(2300);
  const state = await page.evaluate(() => ({
    lines: [...document.body.children].map((e) => `${e.tagName}:${e.textContent}`),
    background: getComputedStyle(document.body).backgroundColor,
    closed: window.__lorventi.closed, workers: window.__lorventi.workers.length,
    ended: window.__lorventi.workers.every((w) => w.ended),
  }));
  check(state.lines.length === 1 && state.lines[0] === `P:${ENDED}`,
        `${what}: the page says in one line that it has ended (${state.lines.join(' | ')})`);
  check(state.background !== 'rgb(0, 0, 64)' && state.background !== 'rgb(0, 0, 0)',
        `${what}: on the browser's own background, not the sky's (${state.background})`);
  check(state.closed, `${what}: the page asked to close its window`);
  check(state.workers === 1 && state.ended, `${what}: the worker was ended`);
  if (quiet) check(await frames(page) === before, `${what}: no frame (no tick) afterwards`);
}

async function skies(browser, url, ratio) {
  const page = await open(browser, url, { ratio });
  const w = Math.round(WIDTH * ratio), h = Math.round(HEIGHT * ratio);
  const head = await page.evaluate(() => [document.title,
    document.querySelector('link[rel=icon]')?.href,
    document.querySelector('meta[http-equiv=Content-Security-Policy]')?.content]);
  check(head[0] === 'Лорвенти', `the title is ${head[0]}`);
  const icon = await fetch(head[1]).then((r) => r.ok && r.headers.get('content-type'), () => false);
  check(icon === 'image/png', `the favicon is served (${icon})`);
  for (const pass of [1, 2]) {
    const why = await waitForScreen(page, reference(w, h, pass, ratio), 4500);
    check(!why, `at ${ratio} device pixels a CSS pixel, sky ${pass} exact in ${w}x${h} device pixels` +
          (why ? ` (${why})` : ''));
  }
  // The page runs under its own strict policy: nothing it does is refused,
  // and what the policy forbids (an inline script) is refused indeed.
  const csp = head[2] ?? '';
  check(/script-src 'self'/.test(csp) && !/(^|\s)'unsafe-(inline|eval)'|data:|\*/.test(csp),
        `a strict Content-Security-Policy: ${csp}`);
  const policed = await page.evaluate(async () => {
    const before = [...window.__lorventi.violations];
    const script = document.createElement('script');
    script.textContent = 'window.__inline = 1;';
    document.head.append(script);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { before, inline: window.__inline === 1, after: window.__lorventi.violations.length };
  });
  check(policed.before.length === 0, `the page broke no rule of its policy (${policed.before})`);
  check(!policed.inline && policed.after > 0, 'the policy is in force: an inline script is refused');
  await page.close();
}

const centre = { x: WIDTH / 2, y: HEIGHT / 2 };

async function clicks(browser, url) {
  const page = await open(browser, url);
  const sky1 = reference(WIDTH, HEIGHT, 1, 1);
  check(!await waitForScreen(page, sky1, 4500), 'the first sky is up');
  // Quiet between passes: no animation frame and no timer of the page's.
  await sleep(400);
  const quiet = await page.evaluate(() => [window.__lorventi.frames.length, window.__lorventi.timers.length]);
  if (browser.can.rightButton) await page.click(centre.x, centre.y, { button: 'right' });
  await page.click(centre.x, centre.y, { button: 'middle' });
  for (const key of ['Escape', 'Enter', 'a', 'ArrowDown']) await page.press(key);
  await sleep(800);
  const after = await page.evaluate(() => [window.__lorventi.frames.length, window.__lorventi.timers.length]);
  check(after[0] === quiet[0] && after[1] === 0 && !difference(await page.screenshot(), sky1),
        `between passes, ${browser.can.rightButton ? 'right, ' : ''}middle and keys change nothing: ` +
        `no frame, no timer of the page's, the same sky (frames ${quiet[0]} then ${after[0]})`);
  if (browser.can.rightButton) {
    const menus = await page.evaluate(() => window.__lorventi.contextmenus);
    check(menus.length > 0 && menus.every((prevented) => prevented),
          'the right button opens no menu (contextmenu prevented)');
  }
  // Shift+left repaints; dragged on, as a selection would be, it selects
  // and drags nothing.
  await page.drag({ x: centre.x - 100, y: centre.y - 100 }, { x: centre.x + 100, y: centre.y + 100 },
                  ['Shift']);
  check(!await waitForScreen(page, reference(WIDTH, HEIGHT, 0, 1), 1500),
        'Shift+left repaints: the background and the frame');
  // NOTE: headless browsers show no selection, drag image or autoscroll
  // widget to look at, so what is checked is that every press was kept
  // from the browser's default handling, which starts them.
  const downs = await page.evaluate(() => window.__lorventi.mousedowns);
  const buttons = browser.can.rightButton ? [0, 1, 2] : [0, 1];
  check(buttons.every((b) => downs.some(([button]) => button === b)) &&
        downs.every(([, prevented]) => prevented),
        `every press kept from the browser: no selection, drag or autoscroll (${JSON.stringify(downs)})`);
  check(!await waitForScreen(page, reference(WIDTH, HEIGHT, 2, 1), 4000),
        'and the next tick draws the second sky');
  await page.click(centre.x, centre.y);
  await checkEnded(page, 'left click', true);

  await page.reload();
  await page.waitFor(() => document.querySelector('canvas'), null, 15000);
  check(!await waitForScreen(page, sky1, 4500), 'a reload starts again from the first sky');
  await page.close();
}

async function closing(browser, url) {
  const cases = [[['Control'], 'Ctrl+left'], [['Alt'], 'Alt+left'],
                 [['Shift', 'Control'], 'Shift+Ctrl+left'], [['Shift', 'Alt'], 'Shift+Alt+left']];
  for (const [keys, what] of cases) {
    const page = await open(browser, url);
    await page.click(centre.x, centre.y, { keys });
    await checkEnded(page, what);
    await page.close();
  }
  if (browser.can.touch) {
    const page = await open(browser, url, { touch: true });
    await page.tap(centre.x, centre.y);
    await checkEnded(page, 'a tap');
    await page.close();
  }
  if (!browser.can.rightButton) {
    // The right button in a page of its own, the last thing it does: it
    // stays down for the browser afterwards.
    const page = await open(browser, url);
    const sky1 = reference(WIDTH, HEIGHT, 1, 1);
    check(!await waitForScreen(page, sky1, 4500), 'the first sky is up');
    const quiet = await frames(page);
    await page.click(centre.x, centre.y, { button: 'right' });
    await sleep(300);
    const seen = await page.evaluate(() => [window.__lorventi.contextmenus, window.__lorventi.mousedowns]);
    check(await frames(page) === quiet && !difference(await page.screenshot(), sky1),
          'the right button changes nothing (no frame, the same sky)');
    check(seen[0].length > 0 && seen[0].every((prevented) => prevented) &&
          seen[1].some(([button, prevented]) => button === 2 && prevented),
          `the right button opens no menu and its press is kept from the browser (${JSON.stringify(seen)})`);
    await page.close();
  }
}

// Clicks that come while a pass draws: the page sends them from the
// worker's message with the pass's clear, so the worker is mid-pass; points
// posted after them prove it was. A Shift+left there repaints once the pass
// is over: the screen ends up empty. Then 100 Shift+left and a left one
// in one pass: none is dropped, and the last ends the program.
async function duringPass(browser, url) {
  const page = await open(browser, url);
  const blank = reference(WIDTH, HEIGHT, 0, 1);
  for (const count of [1, 100]) {
    await page.evaluate((count) => {
      const seen = window.__lorventi;
      seen.clickedAt = -1;
      seen.onMessage = (entry) => {
        // The clear: a frame of a few fills from the top left, no point.
        if (seen.clickedAt >= 0 || entry.kind !== 'frame' || entry.ops[0] !== 1 || entry.ops[1] !== 0 ||
            entry.ops[2] !== 0 || entry.ops.at(-1) > 60) return;
        seen.clickedAt = seen.messages.length;
        const press = (shiftKey) => document.body.dispatchEvent(new MouseEvent('mousedown',
          { button: 0, shiftKey, bubbles: true, cancelable: true }));
        for (let i = 0; i < count; i++) press(true);
        if (count > 1) press(false);
      };
    }, count);
    await page.waitFor(() => window.__lorventi.clickedAt >= 0, null, 4500);
    await sleep(400);
    const later = await page.evaluate(() => {
      const seen = window.__lorventi;
      seen.onMessage = null;
      return seen.messages.slice(seen.clickedAt).filter((m) => m.kind === 'frame' && m.ops[0] === 2).length;
    });
    check(later > 0, `the clicks reached the worker while a pass was drawing (${later} frames of points after them)`);
    if (count === 1) {
      const why = await waitForScreen(page, blank, 1000);
      check(!why, `Shift+left during a pass repaints after the pass's last star${why ? ` (${why})` : ''}`);
    }
  }
  await checkEnded(page, 'a left click after 100 Shift+left in one pass');
  await page.close();
}

// The pass that comes next (the ticks come every 2 s after the first
// frame), taking a tick that is due in well under half a second as gone:
// news that came just before it may be taken only after it.
async function nextPass(page) {
  const [shown, now] = await page.evaluate(() => [window.__lorventi.frames[0].at, performance.now()]);
  const next = Math.floor((now - shown) / 2000) + 1;
  return shown + next * 2000 - now < 400 ? next + 1 : next;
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
// Shown again, the next pass fits the viewport. Then resizes of a page in
// view, and a change of device pixel ratio alone.
async function resizes(browser, url) {
  const page = await open(browser, url);
  if (browser.can.hide) {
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
    await page.hide();
    check(await page.evaluate(() => document.hidden), 'the page is hidden');
    const [w, h] = browser.can.resizeHidden ? [1000, 640] : [WIDTH, HEIGHT];
    if (browser.can.resizeHidden) await page.setViewport(w, h, 1);
    await sleep(shown + 4400 - await pageTime());
    const seen = await page.evaluate(() => window.__lorventi.resizes);
    await page.show();
    const why = await waitForScreen(page, crop(reference(WIDTH, HEIGHT, 2, 1), w, h), 600);
    const before = await pageTime() < shown + 5950;
    // NOTE: Chromium tells a hidden tab of its new size only once it is
    // shown again, so there the size is kept whatever the program does;
    // Firefox tells it while hidden (about 2 s later), so there the size
    // kept across the second tick is the minimised state's doing.
    check(!why && before, `hidden at two ticks, it drew the second sky at its size, 1280x800` +
          `${why ? ` (${why})` : ''}${before ? '' : ' (looked too late: the second tick had come)'}` +
          ` (resize events while hidden: ${JSON.stringify(seen)})`);
    const fits = await waitForScreen(page, reference(w, h, 3, 1), 4000);
    check(!fits, `shown again at ${w}x${h}, the next pass fits${fits ? ` (${fits})` : ''}`);
  }
  for (const [w, h, ratio] of [[1200, 760, 1], [900, 600, 1], ...(browser.can.ratio ? [[1200, 760, 2]] : [])]) {
    await page.setViewport(w, h, ratio);
    const sky = await nextPass(page);
    const why = await waitForScreen(page, reference(w * ratio, h * ratio, sky, ratio), 4500);
    check(!why, `at ${w}x${h} CSS pixels and ratio ${ratio}, the next pass fits${why ? ` (${why})` : ''}`);
  }
  await page.close();
}

// Browser zoom: the device pixels stay, the CSS viewport and the ratio
// change together. Each next sky fits the device pixels exactly; back at
// 100 %, a click in the bottom-right corner still ends it.
async function zoom(browser, url) {
  const page = await open(browser, url);
  for (const [w, h, ratio, what] of [[640, 400, 2, '200 %'], [1280, 800, 1, 'back to 100 %'],
                                     [1024, 640, 1.25, '125 %'], [1280, 800, 1, 'back to 100 %']]) {
    await page.setViewport(w, h, ratio);
    const why = await waitForScreen(page, reference(WIDTH, HEIGHT, await nextPass(page), ratio), 4500);
    check(!why, `zoomed ${what} (${w}x${h} CSS pixels at ${ratio}), the next sky is exact in ` +
          `${WIDTH}x${HEIGHT} device pixels${why ? ` (${why})` : ''}`);
  }
  await page.click(WIDTH - 1, HEIGHT - 1);
  await checkEnded(page, 'a click in the bottom-right corner after zooming back');
  await page.close();
}

// The page in another site's iframe: another host name and port, both
// served plainly.
async function iframe(browser, url) {
  const outer = await serve(site, { host: 'localhost', pages: { '/outer.html':
    '<!doctype html><html><body style="margin:0;overflow:hidden">' +
    `<iframe src="${url}" style="border:0;display:block;width:${WIDTH}px;height:${HEIGHT}px">` +
    '</iframe></body></html>' } });
  const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
  await page.goto(`${outer.url}outer.html`);
  for (const pass of [1, 2]) {
    const why = await waitForScreen(page, reference(WIDTH, HEIGHT, pass, 1), 9000);
    check(!why, `in a cross-origin iframe, sky ${pass} exact${why ? ` (${why})` : ''}`);
  }
  await page.close();
  outer.close();
}

// A worker that cannot start, or a wasm that cannot load: one line says
// what failed.
async function failures_(browser) {
  for (const file of ['lorventi.wasm', 'lorventi.js']) {
    const broken = await serve(site, { missing: [file] });
    const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
    await page.goto(broken.url);
    const said = await page.waitFor(() => document.querySelector('p'), null, 10000)
      .then(() => page.evaluate(() => [...document.body.children].map((e) => `${e.tagName}:${e.textContent}`)),
            () => []);
    check(said.length === 1 && said[0].startsWith('P:Lorventi stopped: ') && said[0].length > 25,
          `without ${file}, the page says in one line what failed: ${said.join(' | ')}`);
    await page.close();
    broken.close();
  }
}

const groups = {
  'sky-1': (b, u) => skies(b, u, 1),
  'sky-2': (b, u) => skies(b, u, 2),
  'sky-1.5': (b, u) => skies(b, u, 1.5),
  clicks,
  closing,
  'during-pass': duringPass,
  resizes,
  zoom,
  iframe,
  failures: failures_,
};

const server = await serve(site);
const browser = await launch(browserName, { ratio: group === 'sky-2' ? 2 : 1 });
try {
  await groups[group](browser, server.url);
} catch (e) {
  check(false, `${group}: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures.length ? 1 : 0);
