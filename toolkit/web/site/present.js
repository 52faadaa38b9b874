// Shows what the program draws: the worker posts fills and points, which
// wait until an animation frame draws them on the canvas, in the order
// they came (a frame's share at most, the rest in the next), each as a
// fill of its own (a point is a one-pixel square; the
// colour is set only when it changes, and a pass's points are all white).
// The canvas keeps the screen, so nothing is put and no copy of the screen
// is kept (WebKit puts a screen slowly, and fills one path of scattered
// points more slowly still); on a hidden page,
// where no frame comes, what waits stays bounded, for a fill drops what it
// covers. Between passes nothing is posted, and nothing is done. The
// commands are those of toolkit/web/wire.h, whose layout the build writes
// into wire.js. Where a drawing worker draws, each frame's buffer, once
// drawn or dropped, goes to `giveBack`, for the worker to fill again; where
// the page draws, the buffers are left to the garbage collector and every
// frame comes in a new one. NOTE: with the page drawing, Chromium's renderer
// grew about 20 MB an hour and WebKitGTK's web process about 10 while the
// page handed the buffers back, and each stays within a few MB an hour of a
// page with nothing on it with new ones; Firefox's page process grows by
// about what it is handed with new ones (bench/web_soak.mjs), and Firefox
// draws in the worker.
//
// The drawing is done off the page's thread where the browser can hand a
// canvas to a worker: this file, started as a module worker of its own.
// NOTE: Firefox copies a whole canvas the page shows at the first drawing
// of each animation frame, however little is drawn (1 ms at 1920x1080 here,
// 4 ms and up to 40 ms at 3840x2160): in the page, that is the page's time.
import {
  FILL, FILL_HEIGHT, FILL_RGBA, FILL_WIDTH, FILL_WORDS, POINT, POINT_RGBA, POINT_WORDS, X, Y,
} from './wire.js';

// Whether this browser starts module workers: only one that has them reads
// the `type` of a worker's options (read before the address, which fails
// here, so that no worker starts).
function moduleWorkers() {
  let read = false;
  try {
    new Worker('//[', { get type() { read = true; return 'module'; } });
  } catch {
    // The address, as expected.
  }
  return read;
}

// Whether a worker of the page's can draw on its canvas: the canvas can be
// handed over, module workers start, and the 2D context of an
// OffscreenCanvas can tell that it lost its pixels (isContextLost).
// NOTE: WebKitGTK 2.50's web process dies, page and all, within seconds to
// minutes of a worker drawing for the page (heap corruption, or a failed
// assertion in the worker's thread or the compositor's): on a canvas handed
// over, on an OffscreenCanvas of the worker's own, or as bitmaps it makes
// from pixels. A page cannot see that coming, so the line is drawn at a
// feature WebKit's OffscreenCanvas does not have yet and Chromium's and
// Firefox's do, context loss; in WebKit the page draws.
function drawsInWorker(canvas) {
  return typeof canvas.transferControlToOffscreen === 'function' &&
    typeof OffscreenCanvasRenderingContext2D === 'function' &&
    typeof OffscreenCanvasRenderingContext2D.prototype.isContextLost === 'function' && moduleWorkers();
}

// The page's side: the canvas's size on the page, and the frames, drawn
// here or handed to the drawing worker.
// `worker`: false, the page draws even where a worker could.
export class Presenter {
  constructor(canvas, giveBack = () => {}, { worker = true } = {}) {
    this.canvas = canvas;
    this.width = canvas.width;
    this.height = canvas.height;
    this.closed = false;
    if (!worker || !drawsInWorker(canvas)) {
      this.drawing = new Drawing(canvas);
      return;
    }
    const offscreen = canvas.transferControlToOffscreen();
    this.drawer = new Worker(new URL('present.js', import.meta.url), { type: 'module' });
    this.drawer.addEventListener('message', ({ data }) => (data.drawn ?? data.dropped).forEach(giveBack));
    this.drawer.postMessage({ canvas: offscreen }, [offscreen]);
  }

  // The canvas at its size in device pixels, one to one, at the page's
  // ratio now.
  fit() {
    this.canvas.style.width = `${this.width / devicePixelRatio}px`;
    this.canvas.style.height = `${this.height / devicePixelRatio}px`;
  }

  // One frame's commands (a Uint32Array) for a screen of width x height
  // device pixels.
  draw(ops, width, height) {
    if (this.closed) return;
    if (width !== this.width || height !== this.height) {
      this.width = width;
      this.height = height;
      this.fit();
    }
    if (this.drawer) this.drawer.postMessage({ frame: ops, width, height }, [ops.buffer]);
    else this.drawing.draw(ops, width, height);
  }

  close() {
    this.closed = true;
    this.drawing?.close();
    this.drawer?.terminate();
  }
}

// What an animation frame draws at most, in points: a fill counts one and
// a point for each 8192 pixels it covers. NOTE: WebKitGTK, where the page
// draws, spends about 1.5 us a point (a pass brings some 2,000): drawn in
// one animation frame, a pass's points took its thread 3 ms and up to 24;
// at 600 a frame they take about 1 ms, over the next four or five frames.
const FRAME_SHARE = 600;
const fillCost = (width, height) => 1 + Math.floor((width * height) / 8192);

// The drawing, on the page's canvas or a worker's OffscreenCanvas;
// `giveBack` takes the buffers of the frames drawn or dropped together,
// and whether they were drawn (with the time it took).
class Drawing {
  // `opaque`: the canvas black until first drawn, or clear, the page's
  // background showing through it; `share`: what a frame draws at most.
  constructor(canvas, giveBack = () => {}, { opaque = true, share = FRAME_SHARE } = {}) {
    this.canvas = canvas;
    this.giveBack = giveBack;
    this.share = share;
    this.context = canvas.getContext('2d', { alpha: !opaque });
    // The frames' commands (Uint32Arrays) not drawn yet, in order, and
    // where in the first of them drawing goes on.
    this.waiting = [];
    this.at = 0;
    this.scheduled = false;
    this.closed = false;
  }

  draw(ops, width, height) {
    if (this.closed) return;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      // What waits was for the old size; the program draws the new one whole.
      this.canvas.width = width;
      this.canvas.height = height;
      if (this.waiting.length) this.giveBack(this.waiting.map((f) => f.buffer), false);
      this.waiting = [];
      this.at = 0;
    }
    for (let i = 0; i < ops.length; i += ops[i] === FILL ? FILL_WORDS : POINT_WORDS) {
      if (ops[i] === FILL && ops[i + FILL_WIDTH] * ops[i + FILL_HEIGHT] >= 64 * 64) this.cover(ops, i);
    }
    this.waiting.push(ops);
    this.schedule();
  }

  // The frames waiting that a fill covers whole need not be drawn.
  cover(fill, at) {
    const x = fill[at + X], y = fill[at + Y], right = x + fill[at + FILL_WIDTH], bottom = y + fill[at + FILL_HEIGHT];
    const covered = [], first = this.waiting[0];
    this.waiting = this.waiting.filter((ops) => {
      for (let i = 0; i < ops.length;) {
        const w = ops[i] === FILL ? ops[i + FILL_WIDTH] : 1, h = ops[i] === FILL ? ops[i + FILL_HEIGHT] : 1;
        if (ops[i + X] < x || ops[i + Y] < y || ops[i + X] + w > right || ops[i + Y] + h > bottom)
          return true;
        i += ops[i] === FILL ? FILL_WORDS : POINT_WORDS;
      }
      covered.push(ops);
      return false;
    });
    // A frame begun and covered goes whole; the one now first starts afresh.
    if (this.waiting[0] !== first) this.at = 0;
    if (covered.length) this.giveBack(covered.map((f) => f.buffer), false);
  }

  schedule() {
    if (this.scheduled || this.closed) return;
    this.scheduled = true;
    requestAnimationFrame(() => this.present());
  }

  close() {
    this.closed = true;
  }

  // Draws what waits, in order, up to a frame's share; the rest waits for
  // the next animation frame. `at` is where the first frame waiting goes on.
  present() {
    this.scheduled = false;
    if (this.closed) return;
    const start = performance.now();
    const context = this.context;
    let colour = -1;
    const style = (rgba) => {
      if (rgba === colour) return;
      colour = rgba;
      context.fillStyle = `rgb(${rgba & 0xFF},${(rgba >>> 8) & 0xFF},${(rgba >>> 16) & 0xFF})`;
    };
    const drawn = [];
    let share = this.share;
    while (this.waiting.length && share > 0) {
      const ops = this.waiting[0];
      let i = this.at;
      for (; i < ops.length && share > 0;) {
        if (ops[i] === FILL) {
          style(ops[i + FILL_RGBA]);
          context.fillRect(ops[i + X], ops[i + Y], ops[i + FILL_WIDTH], ops[i + FILL_HEIGHT]);
          share -= fillCost(ops[i + FILL_WIDTH], ops[i + FILL_HEIGHT]);
          i += FILL_WORDS;
        } else if (ops[i] === POINT) {
          style(ops[i + POINT_RGBA]);
          context.fillRect(ops[i + X], ops[i + Y], 1, 1);
          share -= 1;
          i += POINT_WORDS;
        } else {
          i = ops.length;
        }
      }
      if (i < ops.length) {
        this.at = i;
      } else {
        drawn.push(this.waiting.shift());
        this.at = 0;
      }
    }
    this.giveBack(drawn.map((f) => f.buffer), true, performance.now() - start);
    if (this.waiting.length) this.schedule();
  }
}

// The drawing worker: the canvas first, then the frames the page hands on.
if (typeof window === 'undefined') {
  let drawing = null;
  onmessage = ({ data }) => {
    if (data.canvas) {
      // Clear until the program's first fill: the page's background, not
      // black, shows where its first frame has not come through yet (the
      // page sets the canvas's size on the page as the frame goes by). Off
      // the page's thread, a frame draws all that waits: in Firefox each
      // frame drawn costs a copy of the whole canvas.
      drawing = new Drawing(data.canvas, (buffers, drawn, ms) =>
        postMessage(drawn ? { drawn: buffers, ms } : { dropped: buffers }, buffers),
      { opaque: false, share: Infinity });
    } else {
      drawing.draw(data.frame, data.width, data.height);
    }
  };
}
