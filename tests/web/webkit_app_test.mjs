// The site as an installed app in WebKitGTK (Safari's engine), driven over
// W3C WebDriver by the harness's WebKit: the manifest, the icons and Apple's
// tags, the service worker and its cache, and a start with the server gone,
// the first sky exact.
// usage: node webkit_app_test.mjs   (needs LORVENTI_SITE, LORVENTI_SKY_PICTURE)
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, failures, siteServer } from './app_site.mjs';
import { launch, reference, sleep, waitForScreen } from './harness.mjs';

const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SKY_PICTURE) {
  console.error('webkit_app_test.mjs: LORVENTI_SITE and LORVENTI_SKY_PICTURE must be set');
  process.exit(2);
}
// MiniBrowser's own viewport under WebKitWebDriver.
const WIDTH = 1024, HEIGHT = 730;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const files = () => readdirSync(site).filter((name) => name !== 'sw.js').sort();
const digest = /const DIGEST = '([0-9a-f]+)'/.exec(readFileSync(join(site, 'sw.js'), 'utf8'))?.[1];

async function main(page, server) {
  await page.goto(server.url);
  const head = await page.evaluate(async () => {
    const manifest = document.querySelector('link[rel=manifest]').href;
    const data = await (await fetch(manifest)).json();
    const sizes = {};
    const icons = [...data.icons.map((i) => [new URL(i.src, manifest).href, i.sizes]),
                   [document.querySelector('link[rel=apple-touch-icon]').href, '180x180']];
    for (const [src, claimed] of icons) {
      const image = await createImageBitmap(await (await fetch(src)).blob());
      sizes[src] = [claimed, image.width + 'x' + image.height];
    }
    return { manifest, data, sizes, base: document.baseURI,
      capable: document.querySelector('meta[name=apple-mobile-web-app-capable]')?.content,
      bar: document.querySelector('meta[name=apple-mobile-web-app-status-bar-style]')?.content,
      viewport: document.querySelector('meta[name=viewport]')?.content };
  });
  const data = head.data;
  check(data.name === 'Лорвенти' && data.display === 'fullscreen' &&
        new URL(data.start_url, head.manifest).href === server.url &&
        new URL(data.scope, head.manifest).href === server.url,
        `the manifest loads and parses: ${data.name}, ${data.display}, ${data.start_url}, ${data.scope}`);
  for (const [src, [claimed, seen]] of Object.entries(head.sizes))
    check(claimed === seen, `icon ${src.slice(server.url.length)} is ${claimed} (${seen})`);
  check(head.capable === 'yes' && head.bar === 'black-translucent' && /viewport-fit=cover/.test(head.viewport),
        `Apple's tags: capable ${head.capable}, status bar ${head.bar}, viewport ${head.viewport}`);

  // The worker is active once a page loaded afresh is under it.
  // NOTE: WebKitGTK 2.50 may leave the state of the page's own worker object
  // at "installing" long after the worker took over (seen on a busy machine,
  // the page's registration naming it active, none installing): what a new
  // page is controlled by is asked instead.
  let worker = null;
  for (const until = Date.now() + 20000; Date.now() < until; await sleep(500)) {
    await page.goto(server.url);
    worker = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      const names = await caches.keys();
      const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
      const entries = {};
      for (const name of names)
        for (const request of await (await caches.open(name)).keys())
          entries[request.url] = hex(await crypto.subtle.digest('SHA-256',
            await (await (await caches.open(name)).match(request)).arrayBuffer()));
      return { controller: navigator.serviceWorker.controller?.scriptURL ?? null,
               active: registration.active?.scriptURL, names, entries };
    });
    if (worker.controller) break;
  }
  check(worker.controller === server.url + 'sw.js' && worker.active === server.url + 'sw.js',
        `the service worker is active: a page loaded afresh is under it (${worker.controller})`);
  check(worker.names.length === 1 && worker.names[0].includes('1.0.0.3') && worker.names[0].includes(digest),
        `one cache, named for 1.0.0.3 and the build's digest ${digest}: ${worker.names}`);
  const want = Object.fromEntries(files().map((name) => [server.url + name, sha256(readFileSync(join(site, name)))]));
  check(JSON.stringify(Object.keys(worker.entries).sort()) === JSON.stringify(Object.keys(want).sort()) &&
        Object.keys(want).every((url) => worker.entries[url] === want[url]),
        `it holds every file of the site byte for byte (${Object.keys(worker.entries).length} files)`);

  // The server gone, the site opened afresh starts the program, and its
  // first sky is exact in the viewport's pixels. (In the same window: a new
  // tab that WebDriver opens stays hidden, and a hidden page's program shows
  // no window.)
  server.stop();
  const gone = await fetch(server.url).then(() => false, () => true);
  check(gone, 'the server is gone');
  await page.goto('about:blank');
  await page.goto(server.url);
  const size = await page.evaluate(async () => {
    const until = Date.now() + 15000;
    while (Date.now() < until) {
      const canvas = document.querySelector('canvas');
      if (canvas && canvas.width === innerWidth) return [innerWidth, innerHeight];
      await new Promise((r) => setTimeout(r, 100));
    }
    return document.body.textContent;
  });
  check(Array.isArray(size), `with no network the site opened afresh starts the program (${size})`);
  if (Array.isArray(size)) {
    const why = await waitForScreen(page, reference(size[0], size[1], 1, 1), 4500);
    check(!why, `its first sky is exact in ${size[0]}x${size[1]}${why ? ` (${why})` : ''}`);
  }
}

const server = await siteServer(site);
let browser;
try {
  browser = await launch('webkit');
  await main(await browser.newPage({ width: WIDTH, height: HEIGHT }), server);
} catch (e) {
  check(false, `WebKit: ${e.stack ?? e}`);
} finally {
  await browser?.close();
  server.stop();
}
process.exit(failures.length ? 1 : 0);
