// Shows what the program draws: the worker posts fills and points, which
// wait here until an animation frame draws them on the canvas, in the order
// they came, each as a fill of its own (a point is a one-pixel square; the
// colour is set only when it changes, and a pass's points are all white).
// The canvas keeps the screen, so nothing is put and no copy of the screen
// is kept (WebKit puts a screen slowly, and fills one path of scattered
// points more slowly still); on a hidden page,
// where no frame comes, what waits stays bounded, for a fill drops what it
// covers. Between passes nothing is posted, and the page does nothing. The
// commands are those of toolkit/web/wire.h, whose layout the build writes
// into wire.js. Each frame's buffer, once drawn or dropped, goes to
// `giveBack`, for the worker to fill again.
import {
  FILL, FILL_HEIGHT, FILL_RGBA, FILL_WIDTH, FILL_WORDS, POINT, POINT_RGBA, POINT_WORDS, X, Y,
} from './wire.js';

export class Presenter {
  constructor(canvas, giveBack = () => {}) {
    this.canvas = canvas;
    this.giveBack = giveBack;
    this.context = canvas.getContext('2d', { alpha: false });
    // The frames' commands (Uint32Arrays) not drawn yet, in order.
    this.waiting = [];
    this.scheduled = false;
    this.closed = false;
  }

  // The canvas at its size in device pixels, one to one, at the page's
  // ratio now.
  fit() {
    this.canvas.style.width = `${this.canvas.width / devicePixelRatio}px`;
    this.canvas.style.height = `${this.canvas.height / devicePixelRatio}px`;
  }

  // One frame's commands (a Uint32Array) for a screen of width x height
  // device pixels.
  draw(ops, width, height) {
    if (this.closed) return;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      // What waits was for the old size; the program draws the new one whole.
      this.canvas.width = width;
      this.canvas.height = height;
      this.fit();
      this.done(this.waiting);
      this.waiting = [];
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
    const covered = [];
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
    this.done(covered);
  }

  done(frames) {
    for (const ops of frames) this.giveBack(ops.buffer);
  }

  schedule() {
    if (this.scheduled || this.closed) return;
    this.scheduled = true;
    requestAnimationFrame(() => this.present());
  }

  close() {
    this.closed = true;
  }

  present() {
    this.scheduled = false;
    if (this.closed) return;
    const context = this.context;
    let colour = -1;
    const style = (rgba) => {
      if (rgba === colour) return;
      colour = rgba;
      context.fillStyle = `rgb(${rgba & 0xFF},${(rgba >>> 8) & 0xFF},${(rgba >>> 16) & 0xFF})`;
    };
    for (const ops of this.waiting) {
      for (let i = 0; i < ops.length;) {
        if (ops[i] === FILL) {
          style(ops[i + FILL_RGBA]);
          context.fillRect(ops[i + X], ops[i + Y], ops[i + FILL_WIDTH], ops[i + FILL_HEIGHT]);
          i += FILL_WORDS;
        } else if (ops[i] === POINT) {
          style(ops[i + POINT_RGBA]);
          context.fillRect(ops[i + X], ops[i + Y], 1, 1);
          i += POINT_WORDS;
        } else {
          break;
        }
      }
    }
    this.done(this.waiting);
    this.waiting = [];
  }
}
