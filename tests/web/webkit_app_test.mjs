// The site as an installed app in WebKitGTK (Safari's engine), driven over
// W3C WebDriver by WebKitWebDriver on a private Xvfb: the manifest, the
// icons and Apple's tags, the service worker and its cache, and a start with
// the server gone, the first sky exact.
// usage: node webkit_app_test.mjs   (needs LORVENTI_SITE, LORVENTI_SKY_PICTURE)
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { decodePng, difference, reference } from './harness.mjs';

const site = process.env.LORVENTI_SITE;
if (!site || !process.env.LORVENTI_SKY_PICTURE) {
  console.error('webkit_app_test.mjs: LORVENTI_SITE and LORVENTI_SKY_PICTURE must be set');
  process.exit(2);
}
const MINIBROWSER = process.env.LORVENTI_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const FOLDER = '/apps/lorventi/';
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript',
                '.wasm': 'application/wasm', '.png': 'image/png',
                '.webmanifest': 'application/manifest+json' };

// A plain static server of the site below FOLDER, that can be stopped.
async function siteServer() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let body;
    try {
      if (!path.startsWith(FOLDER)) throw new Error('outside');
      body = readFileSync(join(site, path.slice(FOLDER.length) || 'index.html'));
    } catch {
      return response.writeHead(404).end();
    }
    response.writeHead(200, {
      'Content-Type': TYPES[extname(path)] ?? (path.endsWith('/') ? 'text/html' : 'application/octet-stream'),
      'Cache-Control': 'no-cache',
    }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}${FOLDER}`,
           stop: () => { server.close(); server.closeAllConnections(); } };
}

// Xvfb on a display it picks, and WebKitWebDriver on a port of ours.
async function startDriver() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].once('data', (d) => resolve(':' + String(d).trim()));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  const port = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
  const driver = spawn('WebKitWebDriver', [`--port=${port}`],
                       { env: { ...process.env, DISPLAY: display },
                         stdio: ['ignore', 'inherit', 'inherit'] });
  const base = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; tries++) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {}
    if (tries > 100) throw new Error('WebKitWebDriver did not start');
    await sleep(100);
  }
  return { base, stop: () => { driver.kill(); xvfb.kill(); } };
}

async function webdriver(base, method, path, body) {
  const response = await fetch(base + path, { method, headers: { 'Content-Type': 'application/json' },
                                              body: body === undefined ? undefined : JSON.stringify(body) });
  const { value } = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${value?.error} ${value?.message}`);
  return value;
}

// Runs `body` (an async function's text, given `args`) in the page.
const run = (wd, body, ...args) => wd('POST', '/execute/async', {
  script: `const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
      .then((v) => done({ v }), (e) => done({ e: String(e) }));`, args,
}).then((r) => {
  if (r?.e) throw new Error(r.e);
  return r.v;
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const files = () => readdirSync(site).filter((name) => name !== 'sw.js').sort();
const digest = /const DIGEST = '([0-9a-f]+)'/.exec(readFileSync(join(site, 'sw.js'), 'utf8'))?.[1];

async function main(wd, server) {
  await wd('POST', '/url', { url: server.url });
  const head = await run(wd, `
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
      viewport: document.querySelector('meta[name=viewport]')?.content };`);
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
    await wd('POST', '/url', { url: server.url });
    worker = await run(wd, `
      const registration = await navigator.serviceWorker.ready;
      const names = await caches.keys();
      const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
      const entries = {};
      for (const name of names)
        for (const request of await (await caches.open(name)).keys())
          entries[request.url] = hex(await crypto.subtle.digest('SHA-256',
            await (await (await caches.open(name)).match(request)).arrayBuffer()));
      return { controller: navigator.serviceWorker.controller?.scriptURL ?? null,
               active: registration.active?.scriptURL, names, entries };`);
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
  await wd('POST', '/url', { url: 'about:blank' });
  await wd('POST', '/url', { url: server.url });
  const size = await run(wd, `
    const until = Date.now() + 15000;
    while (Date.now() < until) {
      const canvas = document.querySelector('canvas');
      if (canvas && canvas.width === innerWidth) return [innerWidth, innerHeight];
      await new Promise((r) => setTimeout(r, 100));
    }
    return document.body.textContent;`);
  check(Array.isArray(size), `with no network the site opened afresh starts the program (${size})`);
  if (Array.isArray(size)) {
    const want = reference(size[0], size[1], 1, 1);
    let why = 'no screenshot';
    for (const until = Date.now() + 4500; Date.now() < until; await sleep(100)) {
      why = difference(decodePng(Buffer.from(await wd('GET', '/screenshot'), 'base64')), want);
      if (!why) break;
    }
    check(!why, `its first sky is exact in ${size[0]}x${size[1]}${why ? ` (${why})` : ''}`);
  }
}

const server = await siteServer();
const driver = await startDriver();
let session;
try {
  session = await webdriver(driver.base, 'POST', '/session', { capabilities: { alwaysMatch: {
    'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } });
  const wd = (method, path, body) =>
    webdriver(driver.base, method, `/session/${session.sessionId}${path}`, body);
  await main(wd, server);
} catch (e) {
  check(false, `WebKit: ${e.stack ?? e}`);
} finally {
  if (session) await webdriver(driver.base, 'DELETE', `/session/${session.sessionId}`).catch(() => {});
  driver.stop();
  server.stop();
}
process.exit(failures.length ? 1 : 0);
