// The site as an installed app, in real browsers: its manifest, icons and
// Apple tags, its service worker, a start with the server gone, and an update
// from one build to another.
// usage: node app_test.mjs chromium|firefox GROUP   (GROUP: see `groups`)
// Needs LORVENTI_SITE (the built site), LORVENTI_SKY_PICTURE (the native
// sky-picture) and, for the update, LORVENTI_SERVICE_WORKER (the command,
// words split by ';', that writes a site's service worker, given -DSITE=).
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { FOLDER, cacheDigest, check, failures, files, otherBuild, sha256, siteServer } from './app_site.mjs';
import { decodePng, difference, reference, sleep } from './harness.mjs';

const [browserName, group] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SKY_PICTURE) {
  console.error('app_test.mjs: LORVENTI_SITE and LORVENTI_SKY_PICTURE must be set');
  process.exit(2);
}
const WIDTH = 1280, HEIGHT = 800;

async function open(browser, url, page = null) {
  page ??= await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.setViewport({ width: WIDTH, height: HEIGHT, deviceScaleFactor: 1 });
  await page.goto(url);
  await running(page);
  return page;
}

// The program has shown its window: a canvas of the viewport's size.
const running = (page) => page.waitForFunction(
  () => document.querySelector('canvas')?.width === Math.round(innerWidth * devicePixelRatio),
  { timeout: 15000 });

// The site's service worker whose cache is named for `digest` is the active
// one; what the page's origin then holds.
async function workerReady(page, digest) {
  return page.evaluate(async (digest) => {
    const registration = await navigator.serviceWorker.ready;
    const until = Date.now() + 15000;
    let names;
    do {
      names = await caches.keys();
      // None installing or waiting: the worker whose cache that is is the one active.
      if (names.some((name) => name.includes(digest)) && registration.active?.state === 'activated' &&
          !registration.installing && !registration.waiting) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    } while (Date.now() < until);
    return { state: registration.active?.state, script: registration.active?.scriptURL,
             scope: registration.scope, names };
  }, digest);
}

// Every entry of every cache of the origin: its file name and SHA-256.
function cacheContents(page) {
  return page.evaluate(async () => {
    const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
    const out = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      out[name] = {};
      for (const request of await cache.keys()) {
        const bytes = await (await cache.match(request)).arrayBuffer();
        out[name][request.url] = hex(await crypto.subtle.digest('SHA-256', bytes));
      }
    }
    return out;
  });
}

// The cache holds exactly the files of `folder`, byte for byte.
function holdsSite(entries, server, folder) {
  const want = Object.fromEntries(files(folder).map((name) =>
    [server.url + name, sha256(readFileSync(join(folder, name)))]));
  const seen = Object.keys(entries ?? {}).sort(), wanted = Object.keys(want).sort();
  const wrong = [...new Set([...seen, ...wanted])].filter((url) => entries?.[url] !== want[url]);
  if (wrong.length) console.log(`not the site's: ${wrong.map((url) => url.slice(server.url.length))}`);
  return wrong.length === 0;
}

// Debian's Chromium or Firefox ESR through puppeteer-core, with a profile of
// its own (gone after); `app`: Chromium with that URL in an app window of its
// own, as a launcher opens an installed app.
async function launch(name, app = null) {
  const profile = mkdtempSync(join(tmpdir(), `lorventi-${name}-`));
  const root = process.getuid?.() === 0;
  const options = name === 'firefox'
    ? { browser: 'firefox', headless: true, userDataDir: profile,
        executablePath: process.env.LORVENTI_FIREFOX ?? '/usr/bin/firefox-esr' }
    : { headless: true, userDataDir: profile,
        executablePath: process.env.LORVENTI_CHROMIUM ?? '/usr/bin/chromium',
        args: [...(app ? [`--app=${app}`, `--window-size=${WIDTH},${HEIGHT}`] : []),
               '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])] };
  const browser = await puppeteer.launch(options).catch((e) => {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Screenshots until the screen is `want` (null) or `ms` have passed (the
// last difference).
async function waitForScreen(page, want, ms) {
  let why = 'no screenshot';
  for (const until = Date.now() + ms; Date.now() < until; await sleep(50)) {
    why = difference(decodePng(await page.screenshot({ type: 'png' })), want);
    if (!why) break;
  }
  return why;
}

const hexColour = ([r, g, b]) => '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');

// Chromium, served plainly: what makes the site installable, and the window
// an installed app closes.
async function install(browser) {
  const server = await siteServer(site);
  const page = await open(browser, server.url);
  const cdp = await page.createCDPSession();

  const manifest = await cdp.send('Page.getAppManifest');
  check(manifest.url === server.url + 'manifest.webmanifest' && manifest.errors.length === 0,
        `the manifest ${manifest.url} parses with no error ${JSON.stringify(manifest.errors)}`);
  const data = JSON.parse(manifest.data);
  const at = (relative) => new URL(relative, manifest.url).href;
  check(data.name === 'Лорвенти' && data.short_name === 'Лорвенти', `its names: ${data.name}, ${data.short_name}`);
  check(data.display === 'fullscreen', `it opens full screen (${data.display})`);
  check(at(data.start_url) === server.url && at(data.scope) === server.url,
        `it starts at and is scoped to the site's folder (${data.start_url}, ${data.scope})`);
  // The form's colour is the first sky's, read off the reference picture
  // inside its frame before a pass draws.
  const sky = reference(WIDTH, HEIGHT, 0, 1);
  const middle = ((HEIGHT / 2) * WIDTH + WIDTH / 2) * 4;
  const colour = hexColour(sky.rgba.subarray(middle, middle + 3));
  const theme = await page.evaluate(() => document.querySelector('meta[name=theme-color]')?.content);
  check(data.background_color === colour && data.theme_color === colour && theme === colour,
        `background ${data.background_color}, theme ${data.theme_color} and the page's ${theme} are ` +
        `the sky's ${colour}`);

  // Every icon the manifest and the page name loads and is the size it claims;
  // a maskable one and Apple's are opaque, on the sky's colour.
  const head = await page.evaluate(() => ({
    touch: document.querySelector('link[rel=apple-touch-icon]')?.href,
    favicon: document.querySelector('link[rel=icon]')?.href,
    capable: document.querySelector('meta[name=apple-mobile-web-app-capable]')?.content,
    bar: document.querySelector('meta[name=apple-mobile-web-app-status-bar-style]')?.content,
    viewport: document.querySelector('meta[name=viewport]')?.content,
  }));
  const icons = data.icons.map((icon) => ({ ...icon, src: at(icon.src) }));
  icons.push({ src: head.touch, sizes: '180x180', purpose: 'apple-touch-icon' },
             { src: head.favicon, sizes: '32x32', purpose: 'favicon' });
  check(icons.some((i) => i.purpose === 'any' && i.sizes === '192x192') &&
        icons.some((i) => i.purpose === 'any' && i.sizes === '512x512') &&
        icons.some((i) => i.purpose === 'maskable' && i.sizes === '512x512'),
        `the manifest names 192 and 512 pixel icons and a maskable 512 (${data.icons.map((i) => `${i.sizes} ${i.purpose}`)})`);
  for (const icon of icons) {
    const response = await fetch(icon.src);
    const type = response.headers.get('content-type');
    let size = '?', corner = null;
    if (response.ok) {
      const png = decodePng(Buffer.from(await response.arrayBuffer()));
      size = `${png.width}x${png.height}`;
      corner = png.rgba.subarray(0, 4);
    }
    check(response.ok && type === 'image/png' && size === icon.sizes,
          `${icon.purpose} icon ${icon.src.slice(server.url.length)} loads (${response.status} ${type}) ` +
          `and is ${icon.sizes} (${size})`);
    if (icon.purpose === 'maskable' || icon.purpose === 'apple-touch-icon')
      check(corner && hexColour(corner) === colour && corner[3] === 255,
            `${icon.purpose} icon's corner is the sky's opaque colour`);
  }
  check(head.capable === 'yes' && head.bar === 'black-translucent' &&
        /viewport-fit=cover/.test(head.viewport),
        `iPhone and iPad: capable ${head.capable}, status bar ${head.bar}, viewport ${head.viewport}`);

  // The worker is active for the site's folder, and its one cache, named for
  // the version and the build's digest, holds every file of the site.
  const worker = await workerReady(page, cacheDigest(site));
  check(worker.state === 'activated' && worker.script === server.url + 'sw.js' &&
        worker.scope === server.url, `the service worker is active: ${JSON.stringify(worker)}`);
  const caches = await cacheContents(page);
  const names = Object.keys(caches);
  check(names.length === 1 && names[0].includes('1.0.0.3') && names[0].includes(cacheDigest(site)),
        `one cache, named for 1.0.0.3 and the build's digest ${cacheDigest(site)}: ${names}`);
  check(holdsSite(caches[names[0]], server, site),
        `it holds every file of the site byte for byte (${Object.keys(caches[names[0]] ?? {}).length} files)`);

  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0,
        `Chromium finds it installable: ${JSON.stringify(installabilityErrors)}`);
  await page.close();


  // In a tab the page is no app, and a left click leaves the window to its
  // user; in an app window of its own (what Chromium's --app opens: display
  // mode standalone, as an installed app's launcher opens it, but not full
  // screen) it is one, and a left click ends the program and closes it.
  const tab = await open(browser, server.url);
  const inTab = await tab.evaluate(() => matchMedia('(display-mode: browser)').matches);
  check(inTab === true, `in a tab the page is no installed app (display mode browser: ${inTab})`);
  await tab.close();
  const app = await launch('chromium', server.url);
  try {
    const window = await (await app.waitForTarget((t) => t.type() === 'page' &&
      t.url().startsWith(server.url), { timeout: 15000 })).page();
    await running(window);
    const mode = await window.evaluate(() => ({
      standalone: matchMedia('(display-mode: standalone)').matches,
      browser: matchMedia('(display-mode: browser)').matches }));
    check(mode.standalone && !mode.browser, `in an app window it is one: ${JSON.stringify(mode)}`);
    const closed = new Promise((resolve) => window.once('close', () => resolve(true)));
    await window.mouse.click(200, 200);
    check(await Promise.race([closed, sleep(5000).then(() => false)]),
          'in an app window a left click ends the program and closes the window');
  } finally {
    await app.close();
  }
  server.stop();
}

// After the first visit, with the server gone, a new tab starts the program
// and its first sky is exact; a reload of the first tab starts it too.
async function offline(browser) {
  const server = await siteServer(site);
  const first = await open(browser, server.url);
  const worker = await workerReady(first, cacheDigest(site));
  check(worker.state === 'activated', `the service worker is active (${worker.state})`);
  server.stop();
  const gone = await fetch(server.url).then(() => false, () => true);
  check(gone, 'the server is gone');
  const asked = server.asked.length;

  const tab = await browser.newPage();
  let started = true;
  try {
    await open(browser, server.url, tab);
  } catch (e) {
    started = false;
    console.log(`no program in the new tab: ${e.message}`);
  }
  check(started, 'with no network a new tab starts the program');
  if (started) {
    const why = await waitForScreen(tab, reference(WIDTH, HEIGHT, 1, 1), 4500);
    check(!why, `its first sky is exact${why ? ` (${why})` : ''}`);
  }
  let reloaded = true;
  try {
    // In front, as a hidden page's program shows no window.
    await first.bringToFront();
    await first.reload();
    await running(first);
  } catch (e) {
    reloaded = false;
    console.log(`no program after the reload: ${e.message}`);
  }
  check(reloaded, 'with no network a reload of the first tab starts it again');
  check(server.asked.length === asked, 'nothing reached the server');
  await fileShare(browser);
}

// Opened from a file share, where service workers do not run, the page
// does not try for one. (Firefox runs the page's modules from file: URLs;
// Chromium loads none of them there.)
async function fileShare(browser) {
  const share = await browser.newPage();
  const said = [];
  share.on('console', (m) => said.push(m.text()));
  share.on('pageerror', (e) => said.push(e.message));
  await share.goto(`file://${join(site, 'index.html')}`);
  await sleep(1000);
  const registrations = await share.evaluate(() => navigator.serviceWorker?.getRegistrations()
    .then((r) => r.length, (e) => e.message) ?? 'none');
  const asked = said.filter((line) => /service worker/i.test(line));
  check(asked.length === 0,
        `from a file share the page asks for no service worker (${asked.join(' | ') || registrations})`);
  await share.close();
}

// One build served and opened, then another: the reload that finds the new
// build still runs the old one whole, the next runs the new one whole, and
// only the new build's cache is left. Which build a file came from is told
// by its bytes: every response the page and its workers got for a site file
// must equal that file in one build, and the two builds differ in every file.
async function update(browser) {
  const dir = mkdtempSync(join(tmpdir(), 'lorventi-builds-'));
  try {
    const before = otherBuild(site, dir, 'A'), after = otherBuild(site, dir, 'B');
    const byName = (folder) => Object.fromEntries(files(folder).map((name) =>
      [name, sha256(readFileSync(join(folder, name)))]));
    const builds = { A: byName(before), B: byName(after) };
    check(Object.keys(builds.A).every((name) => builds.A[name] !== builds.B[name]) &&
          cacheDigest(before) !== cacheDigest(after), 'the two builds differ in every file and in digest');

    const server = await siteServer(before);
    const page = await browser.newPage();
    // The responses of the page and of its workers, by file, and the build
    // each one's bytes are of.
    let got = [];
    const listen = (target) => target.on('response', async (response) => {
      const url = response.url();
      if (!url.startsWith(server.url) || url.endsWith('/sw.js') || response.status() !== 200) return;
      const name = url.slice(server.url.length).split('?')[0] || 'index.html';
      let build = '?';
      try {
        const digest = sha256(await response.buffer());
        build = Object.keys(builds).find((b) => builds[b][name] === digest) ?? 'neither';
      } catch (e) {
        build = `unread (${e.message})`;
      }
      got.push({ name, build, worker: response.fromServiceWorker() });
    });
    listen(page);
    page.on('workercreated', (worker) => listen(worker));
    await open(browser, server.url, page);
    const first = await workerReady(page, cacheDigest(before));
    check(first.state === 'activated', `build A's service worker is active (${first.state})`);

    const reload = async (what) => {
      await sleep(500);  // the last answers of the page before
      got = [];
      await page.reload();
      await running(page);
      await sleep(1000);  // the worker's own files
      const seen = got.map((g) => `${g.name}:${g.build}${g.worker ? ' (worker)' : ''}`);
      console.log(`${what}: ${seen.join(' ')}`);
      return got;
    };
    const program = ['index.html', 'page.js', 'lorventi.js', 'lorventi.wasm'];
    // Whether a response came from the service worker: Chromium says;
    // Firefox, driven over WebDriver BiDi, does not, and its first reload's
    // old bytes (the server has only the new ones) tell it there.
    const cached = (seen) => browserName !== 'chromium' || seen.every((g) => g.worker);
    const whole = (seen, build) => seen.length > 0 && seen.every((g) => g.build === build) &&
      program.every((name) => seen.some((g) => g.name === name));

    // Half way through a server's update (the new worker, the old files)
    // the new worker's install fails, and the old build stays whole.
    const halfway = join(dir, 'halfway');
    cpSync(before, halfway, { recursive: true });
    cpSync(join(after, 'sw.js'), join(halfway, 'sw.js'));
    server.folder = halfway;
    const asked = server.asked.length;
    const zero = await reload('reload half way');
    check(whole(zero, 'A') && cached(zero), 'the reload half way through an update runs the old build, whole');
    // The browser's own check after a navigation may come late: the page
    // asks for it. The new worker fetches the files it would cache (the page
    // gets its own from the old build's cache: any site file the server is
    // asked for is the new worker's), and gives up at the first that is not
    // its build's.
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()).catch(() => {}));
    let tried = false;
    for (const until = Date.now() + 15000; !tried && Date.now() < until; await sleep(200))
      tried = server.asked.slice(asked).some((path) => path !== FOLDER + 'sw.js' && path.startsWith(FOLDER));
    check(tried, `the new worker fetched files to cache (${server.asked.slice(asked).map((p) => p.slice(FOLDER.length))})`);
    let failed;
    for (const until = Date.now() + 15000; Date.now() < until; await sleep(200)) {
      failed = await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        return { names: await caches.keys(), installing: !!registration.installing, waiting: !!registration.waiting };
      });
      if (!failed.installing) break;
    }
    check(failed.names.length === 1 && failed.names[0].includes(cacheDigest(before)) &&
          !failed.installing && !failed.waiting,
          `a worker whose files are not its build's is not installed: ${JSON.stringify(failed)}`);

    server.folder = after;
    const one = await reload('first reload');
    check(whole(one, 'A') && cached(one),
          'the reload that finds the new build runs the old one, whole and from its cache');
    const second = await workerReady(page, cacheDigest(after));
    check(second.names.some((name) => name.includes(cacheDigest(after))) && second.state === 'activated',
          `build B's service worker is active with its cache: ${JSON.stringify(second)}`);
    // The page open from the old build, now under the new worker, is still
    // answered from the old build.
    const late = await page.evaluate(async (names) => {
      const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
      const out = {};
      for (const name of names)
        out[name] = hex(await crypto.subtle.digest('SHA-256', await (await fetch(name)).arrayBuffer()));
      return out;
    }, program);
    check(program.every((name) => late[name] === builds.A[name]),
          'a page of the old build that asks for its files under the new worker gets the old build\'s');
    const two = await reload('second reload');
    check(whole(two, 'B') && cached(two), 'the next reload runs the new build, whole and from its cache');

    let names = [];
    for (const until = Date.now() + 10000; Date.now() < until; await sleep(200)) {
      names = await page.evaluate(() => caches.keys());
      if (names.length === 1) break;
    }
    check(names.length === 1 && names[0].includes(cacheDigest(after)),
          `only the new build's cache is left: ${names}`);
    const caches = await cacheContents(page);
    check(holdsSite(caches[names[0]], server, after), 'it holds every file of the new build, byte for byte');
    await page.close();
    server.stop();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const groups = { install, offline, update };
const browser = await launch(browserName);
try {
  await groups[group](browser);
} catch (e) {
  check(false, `${group}: ${e.stack ?? e}`);
} finally {
  await browser.close();
}
process.exit(failures.length ? 1 : 0);
