// Lorventi as an installed app: the service worker that lets it start with
// no network, and the one way its window closes itself.

// Where service workers run (a secure origin, not a file share), the site's
// worker keeps it for offline use and brings each new build in whole.
export function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext || location.protocol === 'file:')
    return;
  navigator.serviceWorker.register('sw.js').catch((e) => {
    // The program runs as well without it, only not offline.
    console.warn(`Lorventi: no service worker (${e.message})`);
  });
}

const APP_MODES = ['fullscreen', 'standalone', 'minimal-ui', 'window-controls-overlay'];

// Whether the page runs as an installed app, in a window of its own that
// the browser opened from its launcher (not a tab, which only its user closes).
export function installed() {
  return APP_MODES.some((mode) => matchMedia(`(display-mode: ${mode})`).matches) ||
    navigator.standalone === true;
}

// Asks for an installed app's window to close; says whether it asked. A tab
// is left to its user. A browser may refuse without a word (not every one
// lets an app's window close itself), so the page shows that the program has
// ended whatever this says.
export function closeInstalledWindow() {
  if (!installed()) return false;
  window.close();
  return true;
}
