// What the installed-app tests share: the site served plainly from a folder
// below the root, by a server that can be swapped for another build and
// stopped; builds of the site that differ from it in every file; and their
// tally of checks.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { TYPES } from './harness.mjs';

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Served from a folder below the root: the app must work under any path.
export const FOLDER = '/apps/lorventi/';

// A plain static server of a folder that can be swapped for another (a new
// build) and stopped (the network gone). It keeps the paths asked for.
// `redirectIndex`: `index.html` is sent on to the folder, as hosts with tidy
// addresses do. `caching`: every file may be kept for ten minutes, with the
// validators static hosts send (GitHub Pages sends `max-age=600` and an
// ETag; nginx and python's http.server a Last-Modified), and a request that
// names the file as it is now is answered 304; otherwise every answer is
// `no-cache`.
export async function siteServer(folder, { redirectIndex = false, caching = false } = {}) {
  const state = { folder, asked: [], revalidated: [] };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    state.asked.push(path);
    if (!path.startsWith(FOLDER)) return response.writeHead(404).end();
    if (redirectIndex && path === `${FOLDER}index.html`)
      return response.writeHead(301, { Location: FOLDER }).end();
    const name = path.slice(FOLDER.length) || 'index.html';
    let body;
    try {
      body = readFileSync(join(state.folder, name));
    } catch {
      return response.writeHead(404).end();
    }
    const headers = { 'Content-Type': TYPES[extname(name)] ?? 'application/octet-stream',
                      'Cache-Control': 'no-cache' };
    if (caching) {
      const etag = `"${sha256(body).slice(0, 16)}"`;
      const modified = statSync(join(state.folder, name)).mtime;
      Object.assign(headers, { 'Cache-Control': 'max-age=600', ETag: etag,
                               'Last-Modified': modified.toUTCString() });
      const since = Date.parse(request.headers['if-modified-since'] ?? '');
      const match = request.headers['if-none-match'];
      if (match !== undefined ? match === etag : since >= Math.floor(modified / 1000) * 1000) {
        state.revalidated.push(path);
        return response.writeHead(304, headers).end();
      }
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  state.origin = `http://127.0.0.1:${server.address().port}`;
  state.url = state.origin + FOLDER;
  state.stop = () => {
    server.close();
    server.closeAllConnections();
  };
  return state;
}

// The site's files (by name below its folder) but the service worker.
export function files(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name).slice(folder.length + 1))
    .filter((name) => name !== 'sw.js').sort();
}

// The cache name a site's service worker carries.
export function cacheDigest(folder) {
  return /const DIGEST = '([0-9a-f]+)'/.exec(readFileSync(join(folder, 'sw.js'), 'utf8'))?.[1];
}

// Appends a mark of `tag` to a file that leaves it working: a comment, an
// ignored manifest member, a wasm custom section, bytes after a PNG's end.
function mark(name, bytes, tag) {
  const text = (s) => Buffer.concat([bytes, Buffer.from(s)]);
  switch (extname(name)) {
    case '.js': return text(`\n// build ${tag}\n`);
    case '.html': return text(`<!-- build ${tag} -->\n`);
    case '.css': return text(`\n/* build ${tag} */\n`);
    case '.png': return text(`build ${tag}`);
    case '.webmanifest': return Buffer.from(JSON.stringify({ ...JSON.parse(bytes), lorventi_build: tag }));
    case '.wasm': {
      const id = Buffer.from('lorventi-build'), payload = Buffer.from(tag);
      return Buffer.concat([bytes, Buffer.from([0, 1 + id.length + payload.length, id.length]), id, payload]);
    }
    default:
      throw new Error(`the update test cannot mark ${name}: give it a way for ${extname(name)} files`);
  }
}

// A copy of the site in `dir`, whose every file differs from the build's,
// with its own service worker written by the build's own command
// (LORVENTI_SERVICE_WORKER, its words split by ';', given -DSITE=).
export function otherBuild(site, dir, tag) {
  const folder = join(dir, tag);
  cpSync(site, folder, { recursive: true });
  for (const name of files(folder))
    writeFileSync(join(folder, name), mark(name, readFileSync(join(folder, name)), tag));
  const [command, ...args] = process.env.LORVENTI_SERVICE_WORKER.split(';');
  execFileSync(command, [`-DSITE=${folder}`, ...args]);
  return folder;
}

export const failures = [];
export function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}
