// What the web tests share: the site served plainly (no special header) on
// a port of its own, with the tests' instrument put into its page; one small
// page interface over Chromium and Firefox ESR (puppeteer-core) and WebKitGTK
// (W3C WebDriver, spoken to WebKitWebDriver over HTTP); screenshots decoded;
// and the skies the in-memory backend draws for the same screen, from the
// native sky-picture.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript',
                       '.wasm': 'application/wasm', '.png': 'image/png',
                       '.webmanifest': 'application/manifest+json' };
const INSTRUMENT = '/__lorventi_instrument.js';

// Serves `folder` as any static server would, with no header of note, on
// `host` (a name of this machine's). The page gets the tests' instrument
// first of its scripts (and `extra` script after it); `missing` files
// answer 404; `pages` are extra pages by path; the worker's script gets
// `workerExtra` before its own code; `held` files are answered only once
// `release(name)` is called (`asked(name)` resolves when one is asked for);
// `instrument: false` serves `extra` alone.
export async function serve(folder, { host = '127.0.0.1', missing = [], pages = {}, extra = '',
                                      workerExtra = '', held = [], instrument = true } = {}) {
  const gates = new Map(held.map((name) => {
    const gate = {};
    gate.released = new Promise((resolve) => { gate.release = resolve; });
    gate.asked = new Promise((resolve) => { gate.ask = resolve; });
    return [name, gate];
  }));
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const gate = gates.get(path.slice(1));
    if (gate) {
      gate.ask();
      await gate.released;
    }
    let body, type;
    if (path in pages) {
      body = pages[path];
      type = 'text/html';
    } else if (path === INSTRUMENT) {
      body = (instrument ? readFileSync(join(here, 'instrument.js')) : '') + extra;
      type = TYPES['.js'];
    } else {
      const file = join(folder, path === '/' ? 'index.html' : path.slice(1));
      try {
        if (missing.includes(path.slice(1))) throw new Error('missing');
        body = readFileSync(file);
      } catch {
        response.writeHead(404).end();
        return;
      }
      type = TYPES[extname(file)] ?? 'application/octet-stream';
      if (extname(file) === '.html')
        body = body.toString().replace('<title>', `<script src="${INSTRUMENT}"></script>\n<title>`);
      if (path === '/lorventi.js' && workerExtra) body = workerExtra + '\n' + body;
    }
    response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://${host}:${server.address().port}/`, close: () => server.close(),
           release: (name) => gates.get(name).release(), asked: (name) => gates.get(name).asked };
}

// A program found on PATH, as a full path (puppeteer takes no bare name).
export function onPath(program) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(dir, program), constants.X_OK);
      return join(dir, program);
    } catch {}
  }
  throw new Error(`${program} is not on PATH`);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Run in the page (page.evaluate): the stretches between passes, told by
// the instrument's state, not by time. Each runs from the first moment after
// a pass's end message that no animation frame asked for is still to come
// (at that message, or at the end of a frame after it) to the worker's next
// message: `asked`, the frames the page asked for in it (0 on a quiet page);
// `idle`, the frames before it that drew nothing; `start` null where frames
// were still to come when the next message came.
export function quietStretches() {
  const seen = window.__lorventi;
  const stretches = [];
  seen.messages.forEach((pass, i) => {
    if (pass.kind !== 'pass') return;
    // The program's next message, not a drawing worker's.
    const next = seen.messages.slice(i + 1).find((m) => !['pass', 'drawn', 'dropped'].includes(m.kind));
    if (!next) return;
    const frames = seen.frames.filter((f) => !f.drawer && f.at >= pass.at && f.at < next.at);
    let start = pass.pending === 0 ? pass.at : null;
    const last = start === null ? frames.find((f) => f.pending === 0) : null;
    if (last) start = last.at + last.ms;
    stretches.push({
      start, ms: start === null ? null : next.at - start,
      asked: start === null ? null : seen.requests.filter((t) => t > start && t < next.at).length,
      idle: frames.filter((f) => (start === null || f.at < start) && f.calls === 0 && !(f.area > 0)).length });
  });
  return stretches;
}

// --- the page interface ---
// page.goto(url), page.evaluate(fn, ...args) (what fn returns, a promise's
// resolved value where it returns one), page.waitFor(fn, arg, ms),
// page.screenshot() (decoded), page.click(x, y, {button, keys}), page.tap(x, y),
// page.press(key), page.setViewport(width, height, ratio), page.hide() and
// page.show() (another tab in front, or the window minimised), page.reload(),
// page.close().
// browser.can says what the browser lets a test do.

class PuppeteerPage {
  constructor(page, browser) {
    this.page = page;
    this.browser = browser;
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  }
  async setViewport(width, height, ratio = 1, touch = false) {
    await this.page.setViewport({ width, height, deviceScaleFactor: ratio, hasTouch: touch });
  }
  goto(url) { return this.page.goto(url); }
  reload() { return this.page.reload(); }
  evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }
  async waitFor(fn, arg, ms) {
    await this.page.waitForFunction(fn, { timeout: ms, polling: 50 }, arg);
  }
  async screenshot() { return decodePng(await this.page.screenshot({ type: 'png' })); }
  async click(x, y, { button = 'left', keys = [] } = {}) {
    for (const key of keys) await this.page.keyboard.down(key);
    await this.page.mouse.click(x, y, { button });
    for (const key of [...keys].reverse()) await this.page.keyboard.up(key);
  }
  async drag(from, to, keys = []) {
    for (const key of keys) await this.page.keyboard.down(key);
    await this.page.mouse.move(from.x, from.y);
    await this.page.mouse.down();
    await this.page.mouse.move(to.x, to.y, { steps: 5 });
    await this.page.mouse.up();
    for (const key of [...keys].reverse()) await this.page.keyboard.up(key);
  }
  tap(x, y) { return this.page.touchscreen.tap(x, y); }
  press(key) { return this.page.keyboard.press(key); }
  async hide() {
    this.other = await this.browser.newPage();
    await this.other.bringToFront();
  }
  async show() {
    await this.page.bringToFront();
    await this.other?.close();
    this.other = null;
  }
  close() { return this.page.close(); }
}

async function launchPuppeteer(name, languages) {
  // A profile of our own, removed after; no sandbox only where it cannot be
  // had (as root).
  const executablePath = name === 'firefox'
    ? process.env.LORVENTI_FIREFOX ?? onPath('firefox-esr')
    : process.env.LORVENTI_CHROMIUM ?? onPath('chromium');
  const profile = mkdtempSync(join(tmpdir(), `lorventi-${name}-`));
  const root = process.getuid?.() === 0;
  // The page's languages (navigator.languages): Firefox's preference, and
  // Chromium's language of its interface and of its pages.
  const options = name === 'firefox'
    ? { browser: 'firefox', headless: true, userDataDir: profile, executablePath,
        ...(languages ? { extraPrefsFirefox: { 'intl.accept_languages': languages.join(', ') } } : {}) }
    : { headless: true, userDataDir: profile, executablePath,
        args: [...(languages ? [`--lang=${languages[0]}`, `--accept-lang=${languages.join(',')}`] : []),
               '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               ...(root ? ['--no-sandbox'] : [])] };
  let browser;
  try {
    browser = await puppeteer.launch(options);
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  return {
    name,
    can: { ratio: true, touch: true, hide: true, resizeHidden: true, rightButton: true },
    async newPage({ width, height, ratio = 1, touch = false }) {
      const page = new PuppeteerPage(await browser.newPage(), browser);
      await page.setViewport(width, height, ratio, touch);
      return page;
    },
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// WebKitGTK through WebKitWebDriver, which starts MiniBrowser on the X
// display in DISPLAY; a session (a window) for every page.
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

async function freePort() {
  const server = createNetServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

class WebDriverPage {
  constructor(driver, session) {
    this.driver = driver;
    this.session = session;
  }
  async call(method, path, body) {
    const response = await fetch(`${this.driver}/session/${this.session}${path}`, {
      method, headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${path}: ${answer.value?.message ?? response.status}`);
    return answer.value;
  }
  // The window's size is set so that the viewport is width x height.
  async setViewport(width, height) {
    this.size = [width, height];
    const inner = () => this.evaluate(() => [innerWidth, innerHeight]);
    let rect = { width, height };
    let seen = await inner();
    for (let attempt = 0; attempt < 4; attempt++) {
      await this.call('POST', '/window/rect', rect);
      // NOTE: WebKitWebDriver answers a new window rect before WebKitGTK's
      // page has its new size, on a busy machine long before: the size is
      // waited for to come right or change before it is corrected.
      const before = seen;
      for (const until = Date.now() + 2000; ; await sleep(50)) {
        seen = await inner();
        if ((seen[0] === width && seen[1] === height) || seen[0] !== before[0] ||
            seen[1] !== before[1] || Date.now() > until) break;
      }
      if (seen[0] === width && seen[1] === height) return;
      rect = { width: rect.width + width - seen[0], height: rect.height + height - seen[1] };
    }
    throw new Error(`the viewport could not be made ${width}x${height} (it is ${seen[0]}x${seen[1]})`);
  }
  goto(url) { return this.call('POST', '/url', { url }); }
  reload() { return this.call('POST', '/refresh', {}); }
  // Minimised, the page is hidden; a window's new size restores it.
  hide() { return this.call('POST', '/window/minimize', {}); }
  show() { return this.setViewport(...this.size); }
  evaluate(fn, ...args) {
    return this.call('POST', '/execute/sync',
      { script: `return (${fn}).apply(null, arguments);`, args });
  }
  async waitFor(fn, arg, ms) {
    const until = Date.now() + ms;
    for (;;) {
      if (await this.evaluate(fn, arg)) return;
      if (Date.now() > until) throw new Error(`waited ${ms} ms in vain for ${fn}`);
      await sleep(50);
    }
  }
  async screenshot() {
    return decodePng(Buffer.from(await this.call('GET', '/screenshot'), 'base64'));
  }
  async actions(pointer, keys = []) {
    const sources = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      ...keys.map(() => ({ type: 'pause', duration: 0 })), ...pointer] }];
    if (keys.length) {
      sources.push({ type: 'key', id: 'keys', actions: [
        ...keys.map((k) => ({ type: 'keyDown', value: KEYS[k] })),
        ...pointer.map(() => ({ type: 'pause', duration: 0 })),
        ...keys.map((k) => ({ type: 'keyUp', value: KEYS[k] }))] });
    }
    await this.call('POST', '/actions', { actions: sources });
    await this.call('DELETE', '/actions');
  }
  click(x, y, { button = 'left', keys = [] } = {}) {
    const b = { left: 0, middle: 1, right: 2 }[button];
    return this.actions([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
      { type: 'pointerDown', button: b }, { type: 'pointerUp', button: b }], keys);
  }
  drag(from, to, keys = []) {
    return this.actions([{ type: 'pointerMove', x: from.x, y: from.y, origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', x: to.x, y: to.y, origin: 'viewport', duration: 100 },
      { type: 'pointerUp', button: 0 }], keys);
  }
  press(key) {
    const value = KEYS[key] ?? key;
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'k', actions: [
      { type: 'keyDown', value }, { type: 'keyUp', value }] }] });
  }
  async close() {
    await fetch(`${this.driver}/session/${this.session}`, { method: 'DELETE' });
  }
}

const KEYS = { Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Escape: '\uE00C',
               Enter: '\uE007', ArrowDown: '\uE015' };

// An Xvfb of its own, on the first free display (it says which).
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '3840x2400x24', '-nolisten', 'tcp',
    '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { display, stop: () => xvfb.kill() };
}

// NOTE: WebKitGTK 2.4x takes its pages' languages from the C library's
// locale (LC_MESSAGES), and MiniBrowser has no setting for them: the first
// language is the locale's, made with localedef in a folder of our own
// (LOCPATH) where the system has none; the others are LANGUAGE's.
function localeOf(languages) {
  const posix = (tag) => tag.replace('-', '_');
  const first = posix(languages[0]).includes('_') ? posix(languages[0])
    : `${languages[0]}_${languages[0].toUpperCase()}`;
  const locales = mkdtempSync(join(tmpdir(), 'lorventi-locale-'));
  const made = spawnSync('localedef', ['-i', first, '-f', 'UTF-8', join(locales, `${first}.UTF-8`)]);
  if (made.status !== 0 && made.status !== 1) throw new Error(`localedef ${first}: ${made.stderr}`);
  process.on('exit', () => rmSync(locales, { recursive: true, force: true }));
  return { LOCPATH: locales, LANG: `${first}.UTF-8`, LC_ALL: '', LC_MESSAGES: '',
           LANGUAGE: languages.map(posix).join(':') };
}

// `ratio`: the device pixels per CSS pixel of every page, a whole number.
async function launchWebKit(ratio = 1, languages) {
  if (!Number.isInteger(ratio)) throw new Error(`WebKitGTK takes a whole ratio, not ${ratio}`);
  const port = await freePort();
  const xvfb = await startXvfb();
  // NOTE: WebDriver sets no device pixel ratio; GTK's own scale, for the
  // whole of MiniBrowser, does.
  const driver = spawn(process.env.LORVENTI_WEBKITWEBDRIVER ?? onPath('WebKitWebDriver'),
    [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'],
                          env: { ...process.env, DISPLAY: xvfb.display, GDK_SCALE: String(ratio),
                                 ...(languages ? localeOf(languages) : {}) } });
  const url = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt++) {
    try {
      if ((await (await fetch(`${url}/status`)).json()).value.ready) break;
    } catch {}
    if (attempt > 100 || driver.exitCode !== null) {
      driver.kill();
      xvfb.stop();
      throw new Error('WebKitWebDriver did not start');
    }
    await sleep(100);
  }
  const pages = [];
  return {
    name: 'webkit',
    display: xvfb.display,
    // NOTE: WebKitGTK's automation releases a pressed right button as the
    // left one, so the right button stays down and every later press is a
    // chord; WebDriver changes no device pixel ratio of a page and has no
    // touch screen; a page is hidden by minimising its window, and a new
    // size would restore it.
    can: { ratio: false, touch: false, hide: true, resizeHidden: false, rightButton: false },
    async newPage({ width, height, ratio: wanted = ratio }) {
      if (wanted !== ratio) throw new Error(`this WebKit runs at ratio ${ratio}, not ${wanted}`);
      const response = await fetch(`${url}/session`, { method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {
          binary: process.env.LORVENTI_MINIBROWSER ?? MINIBROWSER, args: ['--automation'] } } } }) });
      const answer = await response.json();
      if (!response.ok) throw new Error(`no WebKit session: ${answer.value?.message}`);
      const page = new WebDriverPage(url, answer.value.sessionId);
      pages.push(page);
      await page.setViewport(width, height);
      return page;
    },
    async close() {
      for (const page of pages) await page.close().catch(() => {});
      driver.kill();
      await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.on('exit', resolve)));
      xvfb.stop();
    },
  };
}

// `ratio`: for WebKit, the one ratio of its pages (the others set it page
// by page); `languages`: the pages' languages, first the most wanted
// (BCP 47 tags), where not the browser's own.
export function launch(name, { ratio = 1, languages } = {}) {
  return name === 'webkit' ? launchWebKit(ratio, languages) : launchPuppeteer(name, languages);
}

// An image as width, height and RGBA bytes, from a PNG (8 bits a channel,
// RGB or RGBA, not interlaced: what browsers and libpng write here).
export function decodePng(bytes) {
  const png = Buffer.from(bytes);
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
  const depth = png[24], type = png[25], interlace = png[28];
  if (depth !== 8 || (type !== 2 && type !== 6) || interlace !== 0)
    throw new Error(`unexpected PNG (depth ${depth}, type ${type}, interlace ${interlace})`);
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at), kind = png.toString('latin1', at + 4, at + 8);
    if (kind === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const channels = type === 6 ? 4 : 3, stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 0xFF;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    rgba[i * 4] = rows[i * channels];
    rgba[i * 4 + 1] = rows[i * channels + 1];
    rgba[i * 4 + 2] = rows[i * channels + 2];
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

// The whole screen, frame included, after `pass` ticks (0: before the
// first), as the in-memory backend draws it for that many device pixels.
const references = new Map();
export function reference(width, height, pass, ratio) {
  const key = `${width}x${height}@${ratio}#${pass}`;
  if (!references.has(key)) {
    const dir = mkdtempSync(join(tmpdir(), 'lorventi-sky-'));
    try {
      const file = join(dir, 'sky.png');
      execFileSync(process.env.LORVENTI_SKY_PICTURE, ['--framed', `--twips-per-pixel=${15 / ratio}`,
        String(width), String(height), String(pass), file]);
      references.set(key, decodePng(readFileSync(file)));
    } finally {
      // Gone whether the picture could be made or not.
      rmSync(dir, { recursive: true, force: true });
    }
  }
  return references.get(key);
}

// Where two images differ first, or null when they are the same.
export function difference(seen, want) {
  if (seen.width !== want.width || seen.height !== want.height)
    return `${seen.width}x${seen.height} where ${want.width}x${want.height} was wanted`;
  for (let i = 0; i < want.rgba.length; i += 4) {
    if (seen.rgba[i] !== want.rgba[i] || seen.rgba[i + 1] !== want.rgba[i + 1] ||
        seen.rgba[i + 2] !== want.rgba[i + 2]) {
      const p = i / 4;
      const rgb = (img) => `${img.rgba[i]},${img.rgba[i + 1]},${img.rgba[i + 2]}`;
      return `pixel (${p % want.width}, ${Math.floor(p / want.width)}) is ${rgb(seen)}, not ${rgb(want)}`;
    }
  }
  return null;
}


// Screenshots until the screen is `want` (null) or `ms` have passed (the
// last difference).
export async function waitForScreen(page, want, ms) {
  const until = Date.now() + ms;
  let why = 'no screenshot';
  do {
    why = difference(await page.screenshot(), want);
    if (!why) return null;
    await sleep(50);
  } while (Date.now() < until);
  return why;
}
