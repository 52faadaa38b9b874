// The worker's side of the page's messages, put before Emscripten's loader
// (--pre-js): news from the page is queued here and taken by the program
// (web_form.cpp) when it looks; its sleep ends when the deadline comes or
// news does. What the program draws, its end and its failure go to the page.
var lorventiNews = [];
var lorventiWaking = null;
var lorventiHeldBack = false;
var lorventiViewportCame = false;
var lorventiPassStart = 0;

// The buffers of frames the page has drawn, sent back to be filled again
// (at most this many are kept).
var lorventiSpares = [];
var lorventiSparesKept = 16;

// The page: {click: [button, shift, ctrl, alt]}, {viewport: [cssWidth,
// cssHeight, ratio]}, {hidden: bool} are news; {spare: ArrayBuffer} is a
// frame's buffer back.
onmessage = function (event) {
  if (event.data.spare) {
    if (lorventiSpares.length < lorventiSparesKept) lorventiSpares.push(event.data.spare);
    return;
  }
  lorventiNews.push(event.data);
  if (event.data.viewport && !lorventiViewportCame) {
    lorventiViewportCame = true;
    if (lorventiHeldBack) removeRunDependency('lorventi-viewport');
  }
  if (lorventiWaking) lorventiWaking();
};

// Writes the oldest piece of news into the program's News (web_form.cpp;
// its layout, LORVENTI_NEWS, is written by the build from wire.h) and says
// whether there was one. `statesOnly`: the oldest of the page's state (the
// viewport, visibility), the clicks before it left in the queue, in order.
function lorventiTakeNews(at, statesOnly) {
  var index = 0;
  if (statesOnly) {
    while (index < lorventiNews.length && lorventiNews[index].click) index++;
  }
  if (index >= lorventiNews.length) return 0;
  var news = lorventiNews.splice(index, 1)[0];
  var layout = LORVENTI_NEWS;
  HEAPU8.fill(0, at, at + layout.size);
  var int = function (field, value) { HEAP32[(at + layout[field]) >> 2] = value; };
  var real = function (field, value) { HEAPF64[(at + layout[field]) >> 3] = value; };
  if (news.click) {
    int('kind', layout.click);
    int('button', news.click[0]);
    int('shift', news.click[1] ? 1 : 0);
    int('ctrl', news.click[2] ? 1 : 0);
    int('alt', news.click[3] ? 1 : 0);
  } else if (news.viewport) {
    int('kind', layout.viewport);
    real('cssWidth', news.viewport[0]);
    real('cssHeight', news.viewport[1]);
    real('ratio', news.viewport[2]);
  } else if ('hidden' in news) {
    int('kind', layout.visibility);
    int('hidden', news.hidden ? 1 : 0);
  }
  return 1;
}

// A sleep of 0 ms is a yield: the page's news that came meanwhile is let in.
function lorventiSleep(ms, wakeUp) {
  if (lorventiNews.length) {
    wakeUp();
    return;
  }
  var timer = setTimeout(function () {
    lorventiWaking = null;
    wakeUp();
  }, Math.max(0, ms));
  lorventiWaking = function () {
    clearTimeout(timer);
    lorventiWaking = null;
    wakeUp();
  };
}

// The commands (`words` from byte `at`) go as a copy (wasm memory cannot be
// handed over) in a buffer that is handed over, one the page sent back
// where one is big enough: NOTE: Firefox ESR's page process grows by about
// what it is handed when each frame comes in a new buffer (1.2 MB a minute
// here), and stays flat when the same few buffers go back and forth;
// Chromium's and WebKitGTK's grow the other way round, and where the page
// draws it sends none back (present.js).
function lorventiPostFrame(at, words, width, height) {
  var buffer = null;
  for (var i = 0; i < lorventiSpares.length; i++) {
    if (lorventiSpares[i].byteLength >= words * 4) {
      buffer = lorventiSpares.splice(i, 1)[0];
      break;
    }
  }
  if (!buffer) {
    var size = 4096;
    while (size < words * 4) size *= 2;
    buffer = new ArrayBuffer(size);
  }
  var ops = new Uint32Array(buffer, 0, words);
  ops.set(HEAPU32.subarray(at >> 2, (at >> 2) + words));
  postMessage({ frame: ops, width: width, height: height }, [buffer]);
}

// Each pass shows in the browser's profiler as a User Timing measure (a few
// dozen are kept; no mark is left behind), and its time goes to the page.
function lorventiMark(done) {
  var now = performance.now();
  if (!done) {
    lorventiPassStart = now;
    return;
  }
  try {
    if (performance.getEntriesByName('lorventi pass', 'measure').length >= 64)
      performance.clearMeasures('lorventi pass');
    performance.measure('lorventi pass', { start: lorventiPassStart, end: now });
  } catch (e) {
    // A browser without User Timing's options: the page still hears it.
  }
  postMessage({ pass: now - lorventiPassStart });
}

Module['preRun'] = [function () {
  // main starts once the page's viewport has come: the form's first size.
  if (!lorventiViewportCame) {
    lorventiHeldBack = true;
    addRunDependency('lorventi-viewport');
  }
}];
Module['onExit'] = function (status) {
  postMessage({ ended: status });
};
Module['onAbort'] = function (what) {
  postMessage({ failed: String(what) });
};
