// Shows what the program draws: the worker posts fills and points, which go
// at once into the page's copy of the screen (kept even while no animation
// frame comes, on a hidden page); an animation frame then puts the area they
// changed on the canvas, in one put. A large fill (the clear) is drawn as a
// fill there, not put: a put of the whole screen is what costs a browser
// most. Between passes nothing is posted, and the page does nothing. The
// commands are web_form.cpp's Op.

const FILL = 1, POINT = 2;
// Fills of more pixels than this are drawn, not put.
const LARGE = 128 * 128;

export class Presenter {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.image = null;
    this.pixels = null;
    this.scheduled = false;
    this.closed = false;
    this.fills = [];
    this.clean();
  }

  clean() {
    this.left = Infinity;
    this.top = Infinity;
    this.right = -Infinity;
    this.bottom = -Infinity;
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
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.context.imageSmoothingEnabled = false;
      this.image = new ImageData(width, height);
      this.pixels = new Uint32Array(this.image.data.buffer);
      this.fit();
      this.fills = [];
      this.left = 0;
      this.top = 0;
      this.right = width;
      this.bottom = height;
    }
    const pixels = this.pixels;
    for (let i = 0; i < ops.length;) {
      if (ops[i] === FILL) {
        const x = ops[i + 1], y = ops[i + 2], w = ops[i + 3], h = ops[i + 4], rgba = ops[i + 5];
        for (let row = y; row < y + h; row++) pixels.fill(rgba, row * width + x, row * width + x + w);
        if (w * h > LARGE) this.fill(x, y, w, h, rgba);
        else this.touch(x, y, x + w, y + h);
        i += 6;
      } else if (ops[i] === POINT) {
        const x = ops[i + 1], y = ops[i + 2];
        pixels[y * width + x] = ops[i + 3];
        this.touch(x, y, x + 1, y + 1);
        i += 4;
      } else {
        break;
      }
    }
    this.schedule();
  }

  // A large fill to draw, in place of the fills it covers.
  fill(x, y, w, h, rgba) {
    this.fills = this.fills.filter((f) => f.x < x || f.y < y || f.x + f.w > x + w || f.y + f.h > y + h);
    const style = `rgb(${rgba & 0xFF},${(rgba >>> 8) & 0xFF},${(rgba >>> 16) & 0xFF})`;
    this.fills.push({ x, y, w, h, style });
  }

  touch(left, top, right, bottom) {
    if (left < this.left) this.left = left;
    if (top < this.top) this.top = top;
    if (right > this.right) this.right = right;
    if (bottom > this.bottom) this.bottom = bottom;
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
    // The fills first: the put shows what came after them where it covers.
    for (const { x, y, w, h, style } of this.fills) {
      this.context.fillStyle = style;
      this.context.fillRect(x, y, w, h);
    }
    this.fills = [];
    if (this.right > this.left) {
      this.context.putImageData(this.image, 0, 0, this.left, this.top,
                                this.right - this.left, this.bottom - this.top);
    }
    this.clean();
  }
}
