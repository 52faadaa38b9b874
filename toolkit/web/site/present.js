// Shows what the program draws: the worker posts fills and points, which
// wait here until an animation frame draws them on the canvas, in the order
// they came, each as a fill of its own (a point is a one-pixel square; the
// colour is set only when it changes, and a pass's points are all white).
// The canvas keeps the screen, so nothing is put and no copy of the screen
// is kept (WebKit puts a screen slowly, and fills one path of scattered
// points more slowly still); on a hidden page,
// where no frame comes, what waits stays bounded, for a fill drops what it
// covers. Between passes nothing is posted, and the page does nothing. The
// commands are web_form.cpp's Op. Each frame's buffer, once drawn or
// dropped, goes to `giveBack`, for the worker to fill again.

const FILL = 1, POINT = 2;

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
    for (let i = 0; i < ops.length; i += ops[i] === FILL ? 6 : 4) {
      if (ops[i] === FILL && ops[i + 3] * ops[i + 4] >= 64 * 64) this.cover(ops, i);
    }
    this.waiting.push(ops);
    this.schedule();
  }

  // The frames waiting that a fill covers whole need not be drawn.
  cover(fill, at) {
    const x = fill[at + 1], y = fill[at + 2], right = x + fill[at + 3], bottom = y + fill[at + 4];
    const covered = [];
    this.waiting = this.waiting.filter((ops) => {
      for (let i = 0; i < ops.length;) {
        const w = ops[i] === FILL ? ops[i + 3] : 1, h = ops[i] === FILL ? ops[i + 4] : 1;
        if (ops[i + 1] < x || ops[i + 2] < y || ops[i + 1] + w > right || ops[i + 2] + h > bottom)
          return true;
        i += ops[i] === FILL ? 6 : 4;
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
          style(ops[i + 5]);
          context.fillRect(ops[i + 1], ops[i + 2], ops[i + 3], ops[i + 4]);
          i += 6;
        } else if (ops[i] === POINT) {
          style(ops[i + 3]);
          context.fillRect(ops[i + 1], ops[i + 2], 1, 1);
          i += 4;
        } else {
          break;
        }
      }
    }
    this.done(this.waiting);
    this.waiting = [];
  }
}
