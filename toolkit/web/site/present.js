// Shows the program's framebuffer, which lives in the shared wasm memory, on
// the canvas: on an animation frame, the tiles that changed, nothing more.
// The layout of the framebuffer's header is web_form.cpp's SharedScreen.

const LOCK = 0, REQUESTED = 1, WIDTH = 2, HEIGHT = 3, PIXELS = 4, TILES = 5;
const TILE_COLUMNS = 6, TILE_ROWS = 7, RATIO_BYTE = 32, TILE = 32;

export class Presenter {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.context.imageSmoothingEnabled = false;
    this.image = null;
    this.scheduled = false;
    this.closed = false;
    this.frames = 0;
  }

  // The worker asks for a frame (once until it is shown).
  request(memory, header) {
    this.memory = memory;
    this.header = header;
    this.schedule();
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
    const buffer = this.memory.buffer;
    const words = new Int32Array(buffer, this.header, 8);
    Atomics.store(words, REQUESTED, 0);
    if (Atomics.compareExchange(words, LOCK, 0, 1) !== 0) {
      // The worker is resizing the buffer: next frame.
      this.schedule();
      return;
    }
    try {
      this.copy(buffer, words);
    } finally {
      Atomics.store(words, LOCK, 0);
    }
    this.frames++;
  }

  copy(buffer, words) {
    const width = words[WIDTH], height = words[HEIGHT];
    const ratio = new Float64Array(buffer, this.header + RATIO_BYTE, 1)[0];
    const tiles = new Uint8Array(buffer, words[TILES], words[TILE_COLUMNS] * words[TILE_ROWS]);
    const pixels = new Uint8Array(buffer, words[PIXELS], width * height * 4);
    let all = false;
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      // The backing store in device pixels, shown at its size in CSS pixels.
      this.canvas.width = width;
      this.canvas.height = height;
      this.canvas.style.width = `${width / ratio}px`;
      this.canvas.style.height = `${height / ratio}px`;
      this.image = new ImageData(width, height);
      this.context.imageSmoothingEnabled = false;
      all = true;
    }
    const data = this.image.data;
    const columns = words[TILE_COLUMNS], rows = words[TILE_ROWS];
    for (let row = 0; row < rows; row++) {
      // Runs of changed tiles along the row, each one copy and one put.
      let column = 0;
      while (column < columns) {
        if (Atomics.exchange(tiles, row * columns + column, 0) === 0 && !all) {
          column++;
          continue;
        }
        const first = column++;
        while (column < columns &&
               (Atomics.exchange(tiles, row * columns + column, 0) !== 0 || all)) column++;
        const x = first * TILE, y = row * TILE;
        const w = Math.min(column * TILE, width) - x, h = Math.min(y + TILE, height) - y;
        for (let line = y; line < y + h; line++) {
          const from = (line * width + x) * 4;
          data.set(pixels.subarray(from, from + w * 4), from);
        }
        this.context.putImageData(this.image, 0, 0, x, y, w, h);
      }
    }
  }
}
