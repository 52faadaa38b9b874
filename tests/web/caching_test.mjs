// The site's service worker on a host as real ones are, in Chromium, Firefox
// and WebKitGTK alike: an update served with the caching headers static
// hosts send, and the older build's cache tidied away even where a request
// of the older page's is answered while it goes.
// usage: node caching_test.mjs chromium|firefox|webkit GROUP   (GROUP: see `groups`)
// Needs LORVENTI_SITE (the built site) and LORVENTI_SERVICE_WORKER (the
// command that writes a site's service worker, see app_site.mjs).
import { mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FOLDER, cacheDigest, check, failures, files, otherBuild, sha256, siteServer } from './app_site.mjs';
import { launch, sleep } from './harness.mjs';

const [browserName, group] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SERVICE_WORKER) {
  console.error('caching_test.mjs: LORVENTI_SITE and LORVENTI_SERVICE_WORKER must be set');
  process.exit(2);
}
// MiniBrowser's own viewport under WebKitWebDriver; the others take it too.
const WIDTH = 1024, HEIGHT = 730;

// The program has shown its window: a canvas of the viewport's size.
const running = (page) => page.waitFor(
  () => document.querySelector('canvas')?.width === Math.round(innerWidth * devicePixelRatio), null, 15000);

// Which build the page is: the mark after the end of its index.html.
const pageBuild = (page) => page.evaluate(() =>
  [...document.childNodes].filter((node) => node.nodeType === Node.COMMENT_NODE)
    .map((node) => node.data.trim()).find((text) => text.startsWith('build ')) ?? 'unmarked');

// The origin's caches, each with its files' SHA-256 by name.
const cacheContents = (page, url) => page.evaluate(async (url) => {
  const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
  const out = {};
  for (const name of await caches.keys()) {
    const cache = await caches.open(name);
    out[name] = {};
    for (const request of await cache.keys())
      out[name][request.url.slice(url.length)] = hex(await crypto.subtle.digest('SHA-256',
        await (await cache.match(request)).arrayBuffer()));
  }
  return out;
}, url);

// The cache holds exactly the files of `folder`, byte for byte.
const same = (entries, folder) => {
  const want = files(folder);
  return Object.keys(entries).length === want.length &&
    want.every((file) => entries[file] === sha256(readFileSync(join(folder, file))));
};

// Waits until the origin's caches are those named for `digests` (by the
// build's digest each carries), each holding its build whole, and no worker
// installs or waits: the last such look.
async function cachesBecome(page, url, wanted, ms = 20000) {
  let seen = {}, state = {};
  for (const until = Date.now() + ms; Date.now() < until; await sleep(200)) {
    seen = await cacheContents(page, url);
    state = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      return { installing: !!registration?.installing, waiting: !!registration?.waiting };
    });
    const names = Object.keys(seen);
    if (names.length === wanted.length && !state.installing && !state.waiting &&
        wanted.every(([digest, folder]) => names.some((name) => name.includes(digest) &&
          same(seen[name], folder))))
      return { ok: true, names, state };
  }
  return { ok: false, names: Object.keys(seen).map((name) =>
    `${name.split(' ')[2]} (${Object.keys(seen[name]).length} files)`), state };
}

// Two builds, A and B, that differ in every file; B's files written a
// minute later, as a later upload's are.
function twoBuilds(dir) {
  const a = otherBuild(site, dir, 'A'), b = otherBuild(site, dir, 'B');
  const later = new Date(Date.now() + 60000);
  for (const name of [...files(b), 'sw.js']) utimesSync(join(b, name), later, later);
  return [a, b];
}

// Build A's page opened, its worker made active with its cache whole, and
// reloaded: a page of A's worker's.
async function underBuildA(page, server, a) {
  await page.goto(server.url);
  await running(page);
  const installed = await cachesBecome(page, server.url, [[cacheDigest(a), a]]);
  check(installed.ok, `build A's worker is active, its cache whole: ${JSON.stringify(installed)}`);
  await page.reload();
  await running(page);
}

// Build A served as a static host serves it, kept for ten minutes by the
// browser's HTTP cache, visited and installed; then build B put in its
// place. The reload that finds B runs A; B's worker installs B's own files,
// not the copies of A the HTTP cache still holds; the next reload runs B,
// and only B's cache is left.
async function host(browser, dir) {
  const [a, b] = twoBuilds(dir);
  const server = await siteServer(a, { caching: true });
  const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
  try {
    await underBuildA(page, server, a);
    // Every file of A is in the HTTP cache now, fresh.
    check(await pageBuild(page) === 'build A', 'a reload runs build A');

    server.folder = b;
    const asked = server.asked.length;
    await page.reload();
    await running(page);
    check(await pageBuild(page) === 'build A', `the reload that finds build B runs A (${await pageBuild(page)})`);
    // The browser's own check after a navigation may come late: the page
    // asks for it.
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()).catch(() => {}));
    const updated = await cachesBecome(page, server.url, [[cacheDigest(a), a], [cacheDigest(b), b]]);
    const fetched = server.asked.slice(asked).filter((path) => path !== `${FOLDER}sw.js`);
    check(updated.ok, `build B's worker installed B's files over the HTTP cache's copies of A: ` +
          `${JSON.stringify(updated)} (the server was asked for ${fetched.length} files, ` +
          `${server.revalidated.length} answered 304)`);
    await page.reload();
    await running(page);
    check(await pageBuild(page) === 'build B', `the next reload runs build B (${await pageBuild(page)})`);
    const left = await cachesBecome(page, server.url, [[cacheDigest(b), b]], 10000);
    check(left.ok, `only build B's cache is left: ${JSON.stringify(left)}`);
  } finally {
    await page.close();
    server.stop();
  }
}

// Put before build B's service worker: a request's look for the older
// caches (`cacheFor`'s) is answered only once a cache has been deleted, as
// it would be were tidy() quicker than the answer. Asked on the channel
// `lorventi-test`, it says how many such looks were held and how many let
// go (each once its answer is on its way). NOTE: the caller is told by the
// stack, as the worker's functions are its own.
const HOLD_OLDER_CACHES = `(() => {
  const channel = new BroadcastChannel('lorventi-test');
  const count = { held: 0, released: 0 };
  channel.onmessage = ({ data }) => data === 'ask' && channel.postMessage(count);
  const storage = CacheStorage.prototype, keys = storage.keys, remove = storage.delete;
  let deleted;
  const gone = new Promise((resolve) => { deleted = resolve; });
  storage.delete = async function (...args) {
    const done = await remove.apply(this, args);
    if (done) deleted();
    return done;
  };
  storage.keys = function (...args) {
    const names = keys.apply(this, args);
    if (!/cacheFor/.test(new Error().stack ?? '')) return names;
    count.held++;
    return names.then((list) => gone.then(() => {
      setTimeout(() => count.released++, 0);
      return list;
    }));
  };
})();
`;

// What the worker's stand-in says it has held and let go.
const holds = (page) => page.evaluate(() => new Promise((resolve) => {
  const channel = new BroadcastChannel('lorventi-test');
  channel.onmessage = ({ data }) => data.held !== undefined && resolve(data);
  setTimeout(() => resolve({ held: 0, released: 0, unanswered: true }), 2000);
  channel.postMessage('ask');
}));

async function until(page, test, ms) {
  let seen;
  for (const end = Date.now() + ms; Date.now() < end; await sleep(200))
    if (test(seen = await holds(page))) break;
  return seen;
}

// Build A's page open under build B's worker asks for a file of A; before
// it is answered, the page is reloaded (B's) and tidy() deletes A's cache.
// The answer must not bring A's cache back: only B's is left.
async function tidyRace(browser, dir) {
  const [a, b] = twoBuilds(dir);
  writeFileSync(join(b, 'sw.js'), HOLD_OLDER_CACHES + readFileSync(join(b, 'sw.js')));
  const server = await siteServer(a);
  const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
  try {
    await underBuildA(page, server, a);
    server.folder = b;
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()).catch(() => {}));
    const updated = await cachesBecome(page, server.url, [[cacheDigest(a), a], [cacheDigest(b), b]]);
    check(updated.ok, `build B's worker is active beside A's page: ${JSON.stringify(updated)}`);
    // The page of A, now under B's worker, asks for one of A's files; the
    // answer waits in cacheFor until a cache is deleted.
    await page.evaluate(() => { fetch('page.css').catch(() => {}); });
    const held = await until(page, (seen) => seen.held > 0, 10000);
    check(held.held === 1 && held.released === 0,
          `a request of build A's page waits in the worker for the older caches (${JSON.stringify(held)})`);
    // A reload: B's page; once A's is gone, tidy() deletes A's cache, and
    // the request waiting goes on to be answered.
    await page.reload();
    await running(page);
    const released = await until(page, (seen) => seen.released > 0, 15000);
    check(released.released === 1, `tidy() deleted A's cache, and the request waiting went on (${JSON.stringify(released)})`);
    const left = await cachesBecome(page, server.url, [[cacheDigest(b), b]], 10000);
    check(left.ok && await pageBuild(page) === 'build B',
          `only build B's cache is left, and the page is B's: ${JSON.stringify(left)}`);
  } finally {
    await page.close();
    server.stop();
  }
}

const groups = { host, 'tidy-race': tidyRace };
const dir = mkdtempSync(join(tmpdir(), 'lorventi-builds-'));
let browser;
try {
  browser = await launch(browserName);
  await groups[group](browser, dir);
} catch (e) {
  check(false, `${group}: ${e.stack ?? e}`);
} finally {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failures.length ? 1 : 0);
