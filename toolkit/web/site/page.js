// Lorventi's page: checks that this browser can run the program's worker,
// starts the program and presents its frames; when the program ends, the
// page is left empty.
import { Presenter } from './present.js';
import { closeInstalledWindow, registerServiceWorker } from './install.js';

registerServiceWorker();

// What the page lacks to run the program, in one line, or null.
function missing() {
  let threads = typeof SharedArrayBuffer === 'function' && typeof Atomics === 'object';
  try {
    threads = threads && new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true })
      .buffer instanceof SharedArrayBuffer;
  } catch {
    threads = false;
  }
  if (!window.crossOriginIsolated)
    return 'Lorventi needs cross-origin isolation for its worker: serve this folder with the ' +
      'headers Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: ' +
      'require-corp (bash scripts/web.sh does).';
  if (!threads)
    return 'Lorventi needs WebAssembly threads (shared memory), which this browser does not ' +
      'offer: open the page in a current Chromium, Firefox or Safari.';
  return null;
}

function say(line) {
  const p = document.createElement('p');
  p.textContent = line;
  document.body.replaceChildren(p);
}

const lack = missing();
if (lack) {
  say(lack);
} else {
  const canvas = document.createElement('canvas');
  canvas.id = 'canvas';
  document.body.append(canvas);
  const presenter = new Presenter(canvas);
  // No menu on the right button and no drag anywhere on the page; the
  // program's mousedown handler keeps selection and autoscroll away.
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('dragstart', (e) => e.preventDefault());
  // A change of device pixels per CSS pixel alone (the window moved to
  // another screen) is no resize of the viewport; the program hears of it
  // as one.
  const watchRatio = () => matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
    .addEventListener('change', () => {
      dispatchEvent(new Event('resize'));
      watchRatio();
    }, { once: true });
  watchRatio();
  window.Module = {
    canvas,
    lorventiFrame: (memory, header) => presenter.request(memory, header),
    onExit: () => {
      // Unloaded: the worker is gone; so is the window, where the browser
      // lets an installed app's window close itself, and the page is empty
      // where it does not.
      presenter.close();
      document.body.replaceChildren();
      if (!closeInstalledWindow()) window.close();
    },
    onAbort: (what) => {
      presenter.close();
      say(`Lorventi stopped: ${what}`);
    },
  };
  const loader = document.createElement('script');
  loader.src = 'lorventi.js';
  document.body.append(loader);
}
