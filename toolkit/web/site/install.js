// Lorventi as an installed app: the service worker that lets it start with
// no network.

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
