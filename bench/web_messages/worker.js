// For bench/web_messages.mjs. As the sender (role=send): posts passes of
// frames, each a Uint32Array of drawing commands the sizes of the program's
// (2 to 4 a pass, 33 kB a pass), carried as `carry` says, to the page or
// down a MessageChannel port, never more than two passes ahead of the
// receiver's acknowledgement (one tiny message a pass) and, by default,
// 4 ms apart. As the receiver
// (role=receive, a drawing worker of the page's): takes them from a port.
const params = new URLSearchParams(location.search);
const carry = params.get('carry');
const role = params.get('role');
const gap = Number(params.get('gap') ?? 4);

// The words of each frame of three passes, in turn: a pass's first frame
// starts with the fill that wipes the screen, then points, as the
// program's do (the commands of toolkit/web/wire.h: a fill is 6 words, a
// point 4).
const PASSES = [[3002, 3100, 2152], [2002, 2248, 2248, 1752], [4250, 4000]];
const FILL = [1, 0, 0, 1920, 1080, 0xff401000];
const source = new Uint32Array(6 + 4 * 2048);
source.set(FILL);
for (let i = 6, n = 0; i < source.length; i += 4, n++)
  source.set([2, (n * 733) % 1920, (n * 389) % 1080, 0xffffffff], i);

let out = self;
const spares = [];
let ahead = 0, pass = 0, sent = 0;

// One frame, its commands copied from `source` as the program copies them
// from its memory.
function post(words, first, last) {
  sent++;
  const commands = first ? source.subarray(0, words) : source.subarray(6, 6 + words);
  if (carry === 'new' || carry === 'giveback') {
    let buffer = null;
    if (carry === 'giveback') {
      const i = spares.findIndex((b) => b.byteLength >= words * 4);
      if (i >= 0) buffer = spares.splice(i, 1)[0];
    }
    if (!buffer) {
      let size = 4096;
      while (size < words * 4) size *= 2;
      buffer = new ArrayBuffer(size);
    }
    const ops = new Uint32Array(buffer, 0, words);
    ops.set(commands);
    out.postMessage({ frame: ops, last }, [buffer]);
  } else if (carry === 'exact') {
    const ops = commands.slice();
    out.postMessage({ frame: ops, last }, [ops.buffer]);
  } else if (carry === 'clone') {
    out.postMessage({ frame: commands.slice(), last });
  } else if (carry === 'array') {
    out.postMessage({ frame: Array.from(commands), last });
  } else {
    throw new Error(`no carry ${carry}`);
  }
}

// A pass, then the next after `gap` ms (the browser's timers clamp it to
// about 4 ms) where the receiver keeps up; none with a gap of 0.
let waiting = false;
function pump() {
  if (waiting) return;
  while (ahead < 2) {
    const sizes = PASSES[pass++ % PASSES.length];
    sizes.forEach((words, i) => post(words, i === 0, i === sizes.length - 1));
    ahead++;
    if (gap > 0) {
      waiting = true;
      setTimeout(() => {
        waiting = false;
        pump();
      }, gap);
      return;
    }
  }
}

function hear({ data }) {
  if (data.spare) {
    if (spares.length < 16) spares.push(data.spare);
  } else if (data.ack) {
    ahead--;
    pump();
  }
}

// The receiver's side (the page's, or a drawing worker's): reads each frame,
// gives its buffer back where buffers are given back, acknowledges a pass.
let received = 0, bytes = 0, sum = 0;
function receive(data, reply) {
  if (!data.frame) return false;
  const ops = data.frame;
  sum = (sum + ops[0] + ops[ops.length - 1]) >>> 0;
  received++;
  bytes += ops.length * 4;
  if (carry === 'giveback') reply.postMessage({ spare: ops.buffer }, [ops.buffer]);
  if (data.last) reply.postMessage({ ack: 1 });
  return true;
}

onmessage = ({ data }) => {
  if (role === 'send') {
    if (data.port) {
      out = data.port;
      out.onmessage = hear;
    } else if (!data.start) {
      hear({ data });
      return;
    }
    if (data.start) pump();
  } else if (data.port) {
    data.port.onmessage = (e) => {
      if (receive(e.data, data.port) && received % 500 === 0)
        postMessage({ received, bytes });
    };
  }
};
