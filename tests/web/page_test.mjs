// The web build's page in a real browser, looked at through screenshots.
// usage: node page_test.mjs chromium|firefox|webkit GROUP   (GROUP: see `groups`)
// Needs LORVENTI_SITE (the built site) and LORVENTI_SKY_PICTURE (the native
// sky-picture, for the skies to compare with).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { FOLDER, siteServer } from './app_site.mjs';
import { difference, launch, quietStretches, reference, serve, sleep, waitForScreen } from './harness.mjs';

const [browserName, group] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SKY_PICTURE) {
  console.error('page_test.mjs: LORVENTI_SITE and LORVENTI_SKY_PICTURE must be set');
  process.exit(2);
}
const WIDTH = 1280, HEIGHT = 800;
// The frame commands' layout, as the build wrote it for the page. NOTE:
// Node 18 takes a .js file with no package.json of "type": "module" above it
// for CommonJS, and the site has none: the page's module is read as the ES
// module it is, from its text.
const wireText = readFileSync(join(site, 'wire.js'), 'utf8');
const wire = { ...await import(`data:text/javascript,${encodeURIComponent(wireText)}`) };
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
    page: getComputedStyle(document.documentElement).backgroundColor,
    closed: window.__lorventi.closed, workers: window.__lorventi.workers.length,
    ended: window.__lorventi.workers.every((w) => w.ended),
  }));
  check(state.lines.length === 1 && state.lines[0] === `P:${ENDED}`,
        `${what}: the page says in one line that it has ended (${state.lines.join(' | ')})`);
  check([state.background, state.page].every((c) => c !== 'rgb(0, 0, 64)' && c !== 'rgb(0, 0, 0)'),
        `${what}: on the browser's own background, not the sky's (${state.background}, ${state.page})`);
  check(state.closed, `${what}: the page asked to close its window`);
  check(state.workers > 0 && state.ended, `${what}: its workers were ended (${state.workers})`);
  if (quiet) check(await frames(page) === before, `${what}: no frame (no tick) afterwards`);
}

async function skies(browser, url, ratio) {
  const page = await open(browser, url, { ratio });
  const w = Math.round(WIDTH * ratio), h = Math.round(HEIGHT * ratio);
  const head = await page.evaluate(() => [document.title,
    document.querySelector('link[rel=icon]')?.href,
    document.querySelector('meta[http-equiv=Content-Security-Policy]')?.content,
    [...document.head.querySelectorAll('meta[name=description]')].map((m) => m.content)]);
  check(head[0] === 'Лорвенти', `the title is ${head[0]}`);
  // What a search result or a shared link shows under the title: one
  // description, a sentence long.
  const description = head[3];
  check(description.length === 1 && description[0].trim().length >= 40 && description[0].length <= 160,
        `the page has one description of 40 to 160 characters: ${JSON.stringify(description)}`);
  const noServer = await page.evaluate(() => document.getElementById('no-server')?.textContent ?? null);
  check(noServer === null, `served, the page's line for a file is gone (${noServer})`);
  const icon = await fetch(head[1]).then((r) => r.ok && r.headers.get('content-type'), () => false);
  check(icon === 'image/png', `the favicon is served (${icon})`);
  for (const pass of [1, 2]) {
    const why = await waitForScreen(page, reference(w, h, pass, ratio), 4500);
    check(!why, `at ${ratio} device pixels a CSS pixel, sky ${pass} exact in ${w}x${h} device pixels` +
          (why ? ` (${why})` : ''));
  }
  // Between passes the page asks for no animation frame: once a pass's
  // frames are drawn, none until the worker's next message (the next tick).
  // Where a worker of the page's draws, the page's own thread asks for none.
  let stretches = [];
  for (const until = Date.now() + 9000; stretches.length < 2 && Date.now() < until; await sleep(100))
    stretches = await page.evaluate(quietStretches);
  const began = stretches.filter((s) => s.start !== null);
  check(began.length > 0 && began.every((s) => s.asked === 0) && stretches.every((s) => s.idle === 0),
        `between passes, no animation frame asked for once a pass is drawn, and none drawing nothing ` +
        `(${stretches.map((s) => s.start === null ? 'frames until the next tick' :
          `${s.asked} asked over ${Math.round(s.ms)} ms`).join(', ')}; idle ${stretches.map((s) => s.idle)})`);
  // Who drew them: a worker of the page's, on the canvas handed to it, in
  // Firefox; the page itself in WebKitGTK, whose web process a worker's
  // drawing brings down, and in Chromium, whose renderer it grows.
  const drawn = await page.evaluate(() => ({ workers: window.__lorventi.workers.length,
    worker: window.__lorventi.frames.filter((f) => f.drawer).length,
    page: window.__lorventi.frames.filter((f) => f.area > 0).length }));
  const byWorker = { chromium: false, firefox: true, webkit: false }[browser.name];
  check(byWorker ? drawn.workers === 2 && drawn.worker > 0 && drawn.page === 0
          : drawn.workers === 1 && drawn.worker === 0 && drawn.page > 0,
        `the frames drawn ${byWorker ? 'by a worker of the page\'s' : 'on the page'} (${drawn.workers} ` +
        `workers; frames drawn by a worker ${drawn.worker}, on the page ${drawn.page})`);
  if (!byWorker) await checkShare(page);
  // The frames' buffers go back to the worker to be filled again where the
  // drawing worker drew them; where the page draws, every frame comes in a
  // new one.
  const frames = await page.evaluate(() => window.__lorventi.messages.filter((m) => m.kind === 'frame').length);
  if (byWorker) await page.waitFor(() => window.__lorventi.spares.length > 0, null, 4000).catch(() => {});
  const spares = await page.evaluate(() => window.__lorventi.spares.length);
  check(byWorker ? spares > 0 : spares === 0, `of ${frames} frames, ${spares} buffers went back to the worker`);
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

// How many passes the worker has ended.
const passesEnded = (page) =>
  page.evaluate(() => window.__lorventi.messages.filter((m) => m.kind === 'pass').length);

// Waits for the end of the pass after the `ended`th, and gives how many have
// ended then: what follows has the time between two passes to itself.
async function afterNextPass(page, ended) {
  await page.waitFor((n) => window.__lorventi.messages.filter((m) => m.kind === 'pass').length > n,
                     ended, 6000);
  return passesEnded(page);
}

async function clicks(browser, url) {
  const page = await open(browser, url);
  const sky1 = reference(WIDTH, HEIGHT, 1, 1);
  check(!await waitForScreen(page, sky1, 4500), 'the first sky is up');
  // Quiet between passes: no animation frame and no timer of the page's.
  // Each try starts as a pass ends. Where a loaded machine stretches it into
  // the next tick, the worker posts frames and then that pass's end: the next
  // interval is tried. Frames with no pass after them are the inputs' doing.
  let ended = await passesEnded(page), quiet, after, sky;
  for (let tries = 0; tries < 3; ++tries) {
    ended = await afterNextPass(page, ended);
    sky = reference(WIDTH, HEIGHT, ended, 1);
    await sleep(400);
    quiet = await page.evaluate(() => [window.__lorventi.frames.length, window.__lorventi.timers.length]);
    if (browser.can.rightButton) await page.click(centre.x, centre.y, { button: 'right' });
    await page.click(centre.x, centre.y, { button: 'middle' });
    for (const key of ['Escape', 'Enter', 'a', 'ArrowDown']) await page.press(key);
    await sleep(800);
    after = await page.evaluate(() => [window.__lorventi.frames.length, window.__lorventi.timers.length]);
    const drewSince = await page.evaluate((n) => {
      const messages = window.__lorventi.messages;
      let passes = 0, i = 0;
      for (; i < messages.length && passes < n; ++i) passes += messages[i].kind === 'pass';
      return messages.slice(i).some((m) => m.kind === 'frame');
    }, ended);
    if (!drewSince) break;
    try {
      await afterNextPass(page, ended);
    } catch {
      break;  // frames, and no pass: the inputs drew
    }
  }
  check(after[0] === quiet[0] && after[1] === 0 && !difference(await page.screenshot(), sky),
        `between passes, ${browser.can.rightButton ? 'right, ' : ''}middle and keys change nothing: ` +
        `no frame, no timer of the page's, the same sky (frames ${quiet[0]} then ${after[0]})`);
  if (browser.can.rightButton) {
    const menus = await page.evaluate(() => window.__lorventi.contextmenus);
    check(menus.length > 0 && menus.every((prevented) => prevented),
          'the right button opens no menu (contextmenu prevented)');
  }
  // Shift+left repaints; dragged on, as a selection would be, it selects
  // and drags nothing. Made as a pass ends, so that no tick comes before the
  // screen is looked at.
  ended = await afterNextPass(page, ended);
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
  check(!await waitForScreen(page, reference(WIDTH, HEIGHT, ended + 1, 1), 4000),
        'and the next tick draws the next sky');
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
  {
    // Caps Lock is no Shift: with it on, Shift+left repaints and a left
    // click ends it. NOTE: no browser's automation can hold Caps Lock
    // (Chromium's input events carry no lock state, WebDriver has no Caps
    // Lock key), so the presses are made as a browser makes them with it on:
    // mousedowns whose getModifierState('CapsLock') is true.
    const page = await open(browser, url);
    check(!await waitForScreen(page, reference(WIDTH, HEIGHT, 1, 1), 4500), 'the first sky is up');
    const capsLockPress = (shiftKey) => {
      const e = new MouseEvent('mousedown', { button: 0, shiftKey, modifierCapsLock: true,
                                              bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.getModifierState('CapsLock');
    };
    check(await page.evaluate(capsLockPress, true), 'the press has Caps Lock on');
    check(!await waitForScreen(page, reference(WIDTH, HEIGHT, 0, 1), 1500),
          'Shift+left with Caps Lock on repaints: the background and the frame');
    await page.evaluate(capsLockPress, false);
    await checkEnded(page, 'a left click with Caps Lock on');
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
    await page.evaluate((count, wire) => {
      const seen = window.__lorventi;
      seen.clickedAt = -1;
      seen.onMessage = (entry) => {
        // The clear: a frame of a few fills from the top left, no point.
        if (seen.clickedAt >= 0 || entry.kind !== 'frame' || entry.ops[0] !== wire.FILL ||
            entry.ops[wire.X] !== 0 || entry.ops[wire.Y] !== 0 || entry.ops.at(-1) > 60) return;
        seen.clickedAt = seen.messages.length;
        const press = (shiftKey) => document.body.dispatchEvent(new MouseEvent('mousedown',
          { button: 0, shiftKey, bubbles: true, cancelable: true }));
        for (let i = 0; i < count; i++) press(true);
        if (count > 1) press(false);
      };
    }, count, wire);
    await page.waitFor(() => window.__lorventi.clickedAt >= 0, null, 4500);
    await sleep(400);
    const later = await page.evaluate((point) => {
      const seen = window.__lorventi;
      seen.onMessage = null;
      return seen.messages.slice(seen.clickedAt).filter((m) => m.kind === 'frame' && m.ops[0] === point).length;
    }, wire.POINT);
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
  // Each viewport change, both sides at once, is one size for the program:
  // the frames go from the old size straight to the new one (none of the
  // new width by the old height between), and the canvas is resized once.
  let old = `${WIDTH}x${HEIGHT}`;
  if (browser.can.hide) old = browser.can.resizeHidden ? '1000x640' : old;
  for (const [w, h, ratio] of [[1200, 760, 1], [900, 600, 1], ...(browser.can.ratio ? [[1200, 760, 2]] : [])]) {
    const mark = await page.evaluate(() => {
      window.__lorventi.canvasSizes = [];
      return window.__lorventi.messages.length;
    });
    await page.setViewport(w, h, ratio);
    const sky = await nextPass(page);
    const why = await waitForScreen(page, reference(w * ratio, h * ratio, sky, ratio), 4500);
    check(!why, `at ${w}x${h} CSS pixels and ratio ${ratio}, the next pass fits${why ? ` (${why})` : ''}`);
    const seen = await page.evaluate((mark) => ({
      sizes: window.__lorventi.messages.slice(mark).filter((m) => m.kind === 'frame')
        .map((m) => m.size.join('x')).filter((size, i, all) => size !== all[i - 1]),
      canvas: window.__lorventi.canvasSizes,
      byWorker: window.__lorventi.frames.some((f) => f.drawer) }), mark);
    const size = `${w * ratio}x${h * ratio}`;
    const wanted = seen.sizes[0] === old ? [old, size] : [size];
    // A canvas handed to a worker is resized there, not by the page.
    const resized = seen.byWorker ? [] : [['width', w * ratio], ['height', h * ratio]];
    check(JSON.stringify(seen.sizes) === JSON.stringify(wanted) &&
          JSON.stringify(seen.canvas) === JSON.stringify(resized),
          `the change to ${size} is one resize: frames of ${seen.sizes.join(', then ')}; the canvas set to ` +
          JSON.stringify(seen.canvas));
    old = size;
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

// A left click made while the program is still on its way (the page shows
// its canvas before the wasm has come) is kept for it: the program, once it
// starts, ends at once.
async function earlyClick(browser) {
  const held = await serve(site, { held: ['lorventi.wasm'] });
  const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
  await page.goto(held.url);
  // The worker's script runs (it asks for the wasm), the page is up.
  await held.asked('lorventi.wasm');
  await page.waitFor(() => document.querySelector('canvas'), null, 5000);
  await page.click(centre.x, centre.y);
  await page.waitFor(() => window.__lorventi.mousedowns.length > 0, null, 5000);
  const before = await page.evaluate(() => [window.__lorventi.messages.map((m) => m.kind),
    document.getElementById('no-server')?.textContent ?? null]);
  check(before[0].length === 0, `the click came before the program (the worker said: ${before[0]})`);
  check(before[1] === null, `served, the page shows no line for a file while the program comes (${before[1]})`);
  held.release('lorventi.wasm');
  await checkEnded(page, 'a left click made before the program had come');
  await page.close();
  held.close();
}

// A worker slowed until its passes overrun their ticks (a stand-in for a
// slow device: each pass's end takes 2.5 s more, longer than a tick, so the
// next tick is due when a pass ends): a left click still ends the program
// when the pass it came in is over.
const SLOW_WORKER = `(() => {
  const post = self.postMessage.bind(self);
  self.postMessage = (data, ...rest) => {
    post(data, ...rest);
    if (data && 'pass' in data) for (const until = Date.now() + 2500; Date.now() < until;);
  };
})();`;

async function overrun(browser) {
  const slow = await serve(site, { workerExtra: SLOW_WORKER });
  const page = await open(browser, slow.url);
  const passes = () => page.evaluate(() => window.__lorventi.messages.filter((m) => m.kind === 'pass')
    .map((m) => m.at));
  await page.waitFor(() => window.__lorventi.messages.filter((m) => m.kind === 'pass').length >= 2,
                     null, 20000);
  const [first, second] = await passes();
  check(second - first > 2000, `the passes overrun their ticks (${Math.round(second - first)} ms apart)`);
  await page.click(centre.x, centre.y);
  const count = (await passes()).length;
  const gone = await page.waitFor(() => !document.querySelector('canvas'), null, 15000)
    .then(() => true, () => false);
  const later = (await passes()).length - count;
  check(gone && later <= 1, `a left click ends the program when its pass is over (passes after it: ${later})`);
  if (gone) await checkEnded(page, 'a left click while the passes overrun');
  await page.close();
  slow.close();
}

// Served from a folder whose index.html the host sends on to the folder:
// the service worker keeps the page, and every later visit and reload is
// answered from it, the sky exact each time.
async function redirect(browser) {
  const server = await siteServer(site, { redirectIndex: true });
  const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
  const sky1 = reference(WIDTH, HEIGHT, 1, 1);
  const started = async (what, controlled) => {
    const ok = await page.waitFor((w) => document.querySelector('canvas')?.width === w, WIDTH, 15000)
      .then(() => true, () => false);
    const state = await page.evaluate(() => [!!navigator.serviceWorker?.controller,
      document.body.innerText.slice(0, 80)]);
    const why = ok ? await waitForScreen(page, sky1, 4500) : 'no program';
    check(ok && !why && state[0] === controlled,
          `${what}: the first sky exact${why ? ` (${why}: ${state[1]})` : ''}, ` +
          `${controlled ? '' : 'not '}under the service worker (${state[0]})`);
  };
  await page.goto(server.url);
  await started('the first visit', false);
  const kept = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (const until = Date.now() + 15000; Date.now() < until;) {
      for (const name of await caches.keys()) {
        const response = await (await caches.open(name)).match('index.html');
        if (response) return { redirected: response.redirected, name };
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return null;
  });
  check(kept && !kept.redirected, `the service worker keeps the page, not its redirect (${JSON.stringify(kept)})`);
  check(server.asked.includes(`${FOLDER}index.html`), 'its install was sent on from index.html');
  // NOTE: WebKitGTK may put a page loaded afresh under its new service
  // worker a few loads late: the visits go on until one is.
  for (const until = Date.now() + 20000; Date.now() < until; await sleep(200)) {
    await page.goto(server.url);
    if (await page.evaluate(() => !!navigator.serviceWorker.controller)) break;
  }
  await started('a second visit', true);
  await page.reload();
  await started('a reload', true);
  await page.reload();
  await started('a second reload', true);
  await page.close();
  server.stop();
}

// Opened as a file. Firefox runs the page's scripts there: the program
// starts and the page's line for a file goes. Chromium and WebKit run no
// module script from a file: the line says what to do.
async function fromFile(browser) {
  const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
  await page.goto(pathToFileURL(join(site, 'index.html')).href);
  const want = 'Lorventi needs a web server: run python3 -m http.server in this folder and open ' +
    'http://localhost:8000/.';
  if (browser.name === 'firefox') {
    const ok = await page.waitFor((w) => document.querySelector('canvas')?.width === w, WIDTH, 15000)
      .then(() => true, () => false);
    const why = ok ? await waitForScreen(page, reference(WIDTH, HEIGHT, 1, 1), 4500) : 'no program';
    const line = await page.evaluate(() => document.getElementById('no-server'));
    check(!why && line === null, `from a file Firefox runs the program, its first sky exact${why ? ` (${why})` : ''}` +
          `, and the line for a file is gone (${line})`);
  } else {
    // Once the page has loaded, its scripts have run or been refused.
    await page.waitFor(() => document.readyState === 'complete', null, 10000);
    const shown = await page.waitFor(() => {
      const line = document.getElementById('no-server');
      return line && getComputedStyle(line).visibility === 'visible';
    }, null, 5000).then(() => true, () => false);
    const seen = await page.evaluate(() => ({ canvas: !!document.querySelector('canvas'),
      line: document.getElementById('no-server')?.innerText.replace(/\s+/g, ' ').trim() }));
    check(shown && !seen.canvas && seen.line === want,
          `from a file ${browser.name} shows the line of what to do: "${seen.line}"`);
    const shot = await page.screenshot();
    const lit = [];
    for (let i = 0; i < shot.rgba.length; i += 4) if (shot.rgba[i] > 128) lit.push(i);
    const corner = [...shot.rgba.subarray(0, 3)].join(',');
    check(corner === '0,0,64' && lit.length > 100,
          `on the sky's colour (${corner}), in light letters (${lit.length} light pixels)`);
  }
  await page.close();
}

// Drawn on the page, no animation frame draws more than its share (600
// points; a fill counts one and one for each 8192 pixels): the points of a
// pass go over a few frames.
async function checkShare(page) {
  const calls = await page.evaluate(() => window.__lorventi.frames.map((f) => f.calls));
  const most = Math.max(...calls);
  check(most <= 600 && calls.filter((n) => n > 0).length > 2,
        `no animation frame draws more than its share: at most ${most} calls (${calls.join(', ')})`);
}

// Where a browser cannot hand a canvas to a worker (Firefox before 105,
// Safari before 16.4), the page draws on it itself: both skies exact, with
// the program's worker alone and the frames drawn on the page.
async function onPage(browser, url) {
  const page = await open(browser, url);
  for (const pass of [1, 2]) {
    const why = await waitForScreen(page, reference(WIDTH, HEIGHT, pass, 1), 4500);
    check(!why, `drawn on the page, sky ${pass} exact${why ? ` (${why})` : ''}`);
  }
  const [workers, handed, filled] = await page.evaluate(() => [window.__lorventi.workers.length,
    window.__lorventi.frames.filter((f) => f.drawer).length,
    window.__lorventi.frames.filter((f) => f.area > 0).length]);
  check(workers === 1 && handed === 0 && filled > 0,
        `one worker and the frames drawn on the page (${workers} workers, ${handed} frames drawn by ` +
        `a worker, ${filled} on the page)`);
  await checkShare(page);
  await page.close();
}

const groups = {
  'on-page': onPage,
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
  'early-click': earlyClick,
  overrun,
  redirect,
  file: fromFile,
};

const server = await serve(site, group === 'on-page'
  ? { extra: 'delete HTMLCanvasElement.prototype.transferControlToOffscreen;' } : {});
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
