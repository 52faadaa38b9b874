// Put into the page by the tests' server, before the page's own script: what
// the tests look at that the page does not show. Frames are the animation
// frames the presenter ran (requests, the times it asked for them), each
// with its time, the frames asked for and not run at its end, the area it put or
// filled on the canvas and its calls to fillRect (where the drawing is done in a worker of its own,
// the page's time it heard of each and the worker's time drawing it, and
// no area);
// messages are what the worker posted; spares, the sizes of the frames'
// buffers the page gave back; workers are the page's workers and
// whether they were ended; window.close is recorded rather than done, so
// that the ended page can be looked at; timers are those the page's own
// scripts set; canvasSizes are the sizes set on a canvas, side by side.
(function () {
  const seen = { frames: [], messages: [], workers: [], closed: false, contextmenus: [],
                 mousedowns: [], violations: [], timers: [], spares: [], onFrame: null, onMessage: null };
  window.__lorventi = seen;
  // Every animation frame the page asks for, and how many it has asked for
  // and not had yet at the end of each frame and at each message.
  seen.requests = [];
  seen.ran = 0;
  seen.pending = () => seen.requests.length - seen.ran;
  const raf = window.requestAnimationFrame.bind(window);
  let current = null;
  window.requestAnimationFrame = (callback) => {
    seen.requests.push(performance.now());
    return raf((time) => {
      current = { at: performance.now(), area: 0, calls: 0 };
      try {
        callback(time);
      } finally {
        current.ms = performance.now() - current.at;
        seen.ran++;
        current.pending = seen.pending();
        seen.frames.push(current);
        const frame = current;
        current = null;
        if (seen.onFrame) seen.onFrame(frame);
      }
    });
  };
  const canvas = CanvasRenderingContext2D.prototype;
  const put = canvas.putImageData, fillRect = canvas.fillRect;
  canvas.putImageData = function (image, ...rest) {
    if (current) current.area += rest.length >= 6 ? rest[4] * rest[5] : image.width * image.height;
    return put.call(this, image, ...rest);
  };
  canvas.fillRect = function (x, y, w, h) {
    if (current) {
      current.area += w * h;
      current.calls++;
    }
    return fillRect.call(this, x, y, w, h);
  };
  for (const name of ['setTimeout', 'setInterval']) {
    const original = window[name].bind(window);
    window[name] = (...args) => {
      // NOTE: WebDriver (WebKitWebDriver) sets a timer of its own for every
      // script it runs; only the page's scripts' own count.
      const stack = new Error().stack ?? '';
      if (/page\.js|present\.js/.test(stack)) seen.timers.push(name);
      return original(...args);
    };
  }
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.ended = false;
      seen.workers.push(this);
      // Before the page's own listener: a test can act on a message first.
      this.addEventListener('message', ({ data }) => {
        if (data.drawn) {
          const frame = { at: performance.now(), ms: data.ms, area: NaN, drawer: true };
          seen.frames.push(frame);
          if (seen.onFrame) seen.onFrame(frame);
        }
        const kind = data.frame ? 'frame' : Object.keys(data)[0];
        const entry = { kind, at: performance.now(), pending: seen.pending() };
        if (data.frame) {
          entry.ops = Array.from(data.frame.subarray(0, 12)).concat([data.frame.length]);
          entry.size = [data.width, data.height];
        }
        if ('pass' in data) entry.ms = data.pass;
        seen.messages.push(entry);
        if (seen.onMessage) seen.onMessage(entry, data);
      });
    }
    // The frames' buffers the page gives back.
    postMessage(message, ...rest) {
      if (message?.spare) seen.spares.push(message.spare.byteLength);
      return super.postMessage(message, ...rest);
    }
    terminate() {
      this.ended = true;
      super.terminate();
    }
  };
  // Every change of a canvas's size: each one reallocates its pixels.
  seen.canvasSizes = [];
  for (const side of ['width', 'height']) {
    const property = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, side);
    Object.defineProperty(HTMLCanvasElement.prototype, side, {
      ...property,
      set(value) {
        seen.canvasSizes.push([side, value]);
        property.set.call(this, value);
      },
    });
  }
  window.close = () => { seen.closed = true; };
  addEventListener('contextmenu', (e) => seen.contextmenus.push(e.defaultPrevented));
  addEventListener('mousedown', (e) => seen.mousedowns.push([e.button, e.defaultPrevented]));
  document.addEventListener('securitypolicyviolation',
    (e) => seen.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
})();
