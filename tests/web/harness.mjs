// What the web tests share: the site served on a port of their own (with or
// without the headers that isolate it), Debian's Chromium or Firefox ESR
// driven through puppeteer-core, screenshots decoded, and the skies the
// in-memory backend draws for the same screen, from the native sky-picture.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, extname, join } from 'node:path';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.png': 'image/png' };

// Serves `folder`; isolated: with COOP same-origin and COEP require-corp.
export async function serve(folder, isolated = true) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const file = join(folder, path === '/' ? 'index.html' : path.slice(1));
    let body;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// A program found on PATH, as a full path (puppeteer takes no bare name).
function onPath(program) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(dir, program), constants.X_OK);
      return join(dir, program);
    } catch {}
  }
  throw new Error(`${program} is not on PATH`);
}

export async function launch(name) {
  // A profile of our own, removed after; no sandbox only where it cannot be
  // had (as root).
  const executablePath = name === 'firefox'
    ? process.env.LORVENTI_FIREFOX ?? onPath('firefox-esr')
    : process.env.LORVENTI_CHROMIUM ?? onPath('chromium');
  const profile = mkdtempSync(join(tmpdir(), `lorventi-${name}-`));
  const root = process.getuid?.() === 0;
  const options = name === 'firefox'
    ? { browser: 'firefox', headless: true, userDataDir: profile, executablePath }
    : { headless: true, userDataDir: profile, executablePath,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               ...(root ? ['--no-sandbox'] : [])] };
  let browser;
  try {
    browser = await puppeteer.launch(options);
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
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

export async function screenshot(page) {
  return decodePng(await page.screenshot({ type: 'png' }));
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Screenshots until the screen is `want` (null) or `ms` have passed (the
// last difference).
export async function waitForScreen(page, want, ms) {
  const until = Date.now() + ms;
  let why = 'no screenshot';
  do {
    why = difference(await screenshot(page), want);
    if (!why) return null;
    await sleep(50);
  } while (Date.now() < until);
  return why;
}
