// Lorventi's page: starts the program in a dedicated worker, tells it of the
// page's clicks, viewport and visibility, and shows what it draws. When the
// program ends, or fails, the page says so in one line.
import { Presenter } from './present.js';
import { registerServiceWorker } from './install.js';

registerServiceWorker();

// The page's lines in the browser's language (texts.js, which runs first).
const { text } = globalThis.lorventiTexts;

// The page's line for a person who opened it as a file: served, it is not
// needed; from a file (where Firefox runs the page), it stays until the
// program starts, and beside what failed if it does not.
const fromFile = location.protocol === 'file:';
const noServer = document.getElementById('no-server');
if (!fromFile) noServer?.remove();
const started = () => noServer?.remove();

const canvas = document.createElement('canvas');
document.body.append(canvas);
const worker = new Worker('lorventi.js');
// Chromium (Blink) is told apart by its user agent, which says "Chrome/"
// (Chrome, Chromium, Edge, Opera; headless too). NOTE: there, the page's
// renderer grew 30 MB an hour or more with a worker drawing for the page;
// with the page drawing it stays within a few MB an hour of a page with
// nothing on it, and its page draws within a frame's time
// (bench/web_soak.mjs). Firefox's page is slow to draw (present.js).
const blink = /Chrome\//.test(navigator.userAgent);
// A frame's buffer, drawn, goes back to the worker to be filled again where
// a drawing worker drew it (present.js).
const presenter = new Presenter(canvas, (buffer) => {
  worker.postMessage({ spare: buffer }, [buffer]);
}, { worker: !blink });
// Every listener of the running program's, removed together when it stops.
const listening = new AbortController();
const signal = listening.signal;
let stopped = false;

// The worker is ended and the page goes back to the browser's own look,
// with one line on it (opened as a file, beside the line that says what to
// do, if the program never started).
function stop(line) {
  if (stopped) return false;
  stopped = true;
  listening.abort();
  presenter.close();
  worker.terminate();
  const p = document.createElement('p');
  p.textContent = line;
  document.documentElement.classList.remove('sky');
  document.querySelector('meta[name=color-scheme]')?.setAttribute('content', 'normal');
  document.body.removeAttribute('style');
  document.body.replaceChildren(p, ...(noServer?.isConnected ? [noServer] : []));
  return true;
}

// The program has unloaded its form. A page may close only a window that a
// script opened, or an installed app's own window; where the window stays
// (a tab its user opened), it says that the program has ended rather than
// look like the gap between two skies.
function showEnded() {
  if (!stop(text('Lorventi has ended. Reload the page to start it again.'))) return;
  window.close();
}

function showFailed(what) {
  stop(text('Lorventi stopped: %s', what));
}

worker.addEventListener('message', ({ data }) => {
  if (data.frame) presenter.draw(data.frame, data.width, data.height);
  else if (data.background && !stopped) {
    document.body.style.background = data.background;
    started();
  }
  else if ('ended' in data) showEnded();
  else if (data.failed) showFailed(data.failed);
}, { signal });
worker.addEventListener('error', (e) => {
  e.preventDefault();
  showFailed(e.message || text('its worker, lorventi.js, could not be loaded'));
}, { signal });

// The viewport as one message, CSS size and device pixels per CSS pixel
// together: zoom changes both at once.
function sendViewport() {
  worker.postMessage({ viewport: [innerWidth, innerHeight, devicePixelRatio] });
  presenter.fit();
}
sendViewport();
worker.postMessage({ hidden: document.hidden });
addEventListener('resize', sendViewport, { signal });
// A change of device pixels per CSS pixel alone (the window moved to
// another screen) is no resize of the viewport.
const watchRatio = () => matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
  .addEventListener('change', () => {
    sendViewport();
    watchRatio();
  }, { once: true, signal });
watchRatio();
document.addEventListener('visibilitychange',
  () => worker.postMessage({ hidden: document.hidden }), { signal });

// Clicks anywhere on the page, in the order they come; a tap on a touch
// screen comes as a left mousedown too. Every press is kept from the
// browser: no selection, no drag, no middle-button autoscroll.
addEventListener('mousedown', (e) => {
  e.preventDefault();
  if (e.button <= 2) worker.postMessage({ click: [e.button, e.shiftKey, e.ctrlKey, e.altKey] });
}, { capture: true, signal });
// No menu on the right button and no drag anywhere on the page.
document.addEventListener('contextmenu', (e) => e.preventDefault(), { signal });
document.addEventListener('dragstart', (e) => e.preventDefault(), { signal });
