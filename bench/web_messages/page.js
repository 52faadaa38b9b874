// For bench/web_messages.mjs: `route` says where the sender worker's frames
// go: to the page (page), to the page down a MessageChannel port (port), or
// to a second worker down one (worker). What has come is in window.__bench.
// With draw=1 the page draws what comes to it as the program's page does
// (its present.js and wire.js, copied beside this).
const params = new URLSearchParams(location.search);
const carry = params.get('carry'), route = params.get('route'), gap = params.get('gap') ?? 4;
const seen = { received: 0, bytes: 0, sum: 0 };
window.__bench = seen;

const draw = params.get('draw') === '1';
const canvas = document.createElement('canvas');
document.body.append(canvas);
let presenter = null;
if (draw) {
  const { Presenter } = await import('./present.js');
  presenter = new Presenter(canvas, (buffer) => giveBack?.postMessage({ spare: buffer }, [buffer]));
}
let giveBack = null;

const sender = new Worker(`worker.js?role=send&carry=${carry}&gap=${gap}`);
function receive(data, reply) {
  if (!data.frame) return;
  const ops = data.frame;
  seen.sum = (seen.sum + ops[0] + ops[ops.length - 1]) >>> 0;
  seen.received++;
  seen.bytes += ops.length * 4;
  if (presenter) {
    if (carry === 'giveback') giveBack = reply;
    presenter.draw(ops, 1920, 1080);
  } else if (carry === 'giveback') {
    reply.postMessage({ spare: ops.buffer }, [ops.buffer]);
  }
  if (data.last) reply.postMessage({ ack: 1 });
}
if (route === 'page') {
  sender.onmessage = ({ data }) => receive(data, sender);
  sender.postMessage({ start: true });
} else if (route === 'port') {
  const channel = new MessageChannel();
  channel.port2.onmessage = ({ data }) => receive(data, channel.port2);
  sender.postMessage({ port: channel.port1, start: true }, [channel.port1]);
} else if (route === 'worker') {
  const receiver = new Worker(`worker.js?role=receive&carry=${carry}`);
  receiver.onmessage = ({ data }) => Object.assign(seen, data);
  const channel = new MessageChannel();
  receiver.postMessage({ port: channel.port2 }, [channel.port2]);
  sender.postMessage({ port: channel.port1, start: true }, [channel.port1]);
}
