// What the installed-app tests share: the site served plainly from a folder
// below the root, by a server that can be swapped for another build and
// stopped; and their tally of checks.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { TYPES } from './harness.mjs';

// Served from a folder below the root: the app must work under any path.
export const FOLDER = '/apps/lorventi/';

// A plain static server of a folder that can be swapped for another (a new
// build) and stopped (the network gone). It keeps the paths asked for.
// `redirectIndex`: `index.html` is sent on to the folder, as hosts with tidy
// addresses do.
export async function siteServer(folder, { redirectIndex = false } = {}) {
  const state = { folder, asked: [] };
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

export const failures = [];
export function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}
