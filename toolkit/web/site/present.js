// Shows what the program draws: the worker posts fills and points, which
// wait here until an animation frame draws them on the canvas, in the order
// they came: each fill as a fill, and each run of points of one colour as
// one path of one-pixel squares, filled at once (a pass's points are all
// white, so a frame is its fill and one draw). The canvas keeps the screen,
// so nothing is put and no copy of the screen is kept; on a hidden page,
// where no frame comes, what waits stays bounded, for a fill drops what it
// covers. Between passes nothing is posted, and the page does nothing. The
// commands are web_form.cpp's Op.

const FILL = 1, POINT = 2;

export class Presenter {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    // Fills as [FILL, x, y, w, h, rgba], points as [POINT, x, y, rgba].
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
      this.waiting = [];
    }
    for (let i = 0; i < ops.length;) {
      if (ops[i] === FILL) {
        const fill = Array.from(ops.subarray(i, i + 6));
        this.cover(fill);
        this.waiting.push(fill);
        i += 6;
      } else if (ops[i] === POINT) {
        this.waiting.push(Array.from(ops.subarray(i, i + 4)));
        i += 4;
      } else {
        break;
      }
    }
    this.schedule();
  }

  // What a fill covers need not be drawn.
  cover([, x, y, w, h]) {
    if (w * h < 64 * 64) return;
    this.waiting = this.waiting.filter((op) => op[0] === POINT
      ? op[1] < x || op[1] >= x + w || op[2] < y || op[2] >= y + h
      : op[1] < x || op[2] < y || op[1] + op[3] > x + w || op[2] + op[4] > y + h);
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
    let colour = -1, path = false;
    const flush = () => {
      if (path) context.fill();
      path = false;
    };
    const style = (rgba) => {
      if (rgba === colour) return;
      flush();
      colour = rgba;
      context.fillStyle = `rgb(${rgba & 0xFF},${(rgba >>> 8) & 0xFF},${(rgba >>> 16) & 0xFF})`;
    };
    for (const op of this.waiting) {
      if (op[0] === FILL) {
        style(op[5]);
        flush();
        context.fillRect(op[1], op[2], op[3], op[4]);
      } else {
        style(op[3]);
        if (!path) context.beginPath();
        path = true;
        context.rect(op[1], op[2], 1, 1);
      }
    }
    flush();
    this.waiting = [];
  }
}
