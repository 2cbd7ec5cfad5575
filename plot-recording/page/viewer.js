// The viewer page: hands a recording to the reader (readerModule, the C++ reader of
// plot-recording) and draws what it answers. Every number shown comes from the reader; this
// script only places it on the screen. Everything runs on the page's one thread.
"use strict";

const CHUNK_BYTES = 16 << 20;  // a recording enters the reader's memory in pieces of this size
// Up to this size in all, a recording is copied whole into the reader's memory; a larger one is
// read in slices of CHUNK_BYTES and none kept, so that the page's memory stays within its bound
// (docs/plot-recording.md) whatever the size.
const DIRECT_BYTES = 256 << 20;
const TIMES_BYTES = 64 << 10;  // the head and tail of a part read for its first and last times
const LEFT = 78, RIGHT = 12, TOP = 6;
const CHANNEL_PX = 110, RATE_PX = 130, GAP_PX = 10, AXIS_PX = 34;
const MIN_WINDOW_MICROS = 1000;
const SPAN_ROWS = 200;
const TRACE = "#1f4e9c", RATE_TRACE = "#1a7f37";
// Values that are not finite, each drawn on a row of its own with a mark in its colour (the
// picture's, plot-recording/picture.cpp); the reader's columns flag them by these bits.
const NOT_FINITE = [["inf", 1, "#d00000"], ["-inf", 2, "#e08000"], ["nan", 4, "#8a2be2"]];
// Colours of the kinds of span and mark the reader reports; a kind not named here gets one
// of the spare colours, so it is drawn all the same.
// Those of the library's own recording as the picture draws them (plot-recording/picture.cpp).
const KIND_COLOURS = {
  "hold": "#f4a582", "hold (recorded)": "#b2182b", "catch-up": "#4393c3",
  "clock check": "#762a83", "merged wait": "#d6604d", "lost records": "#000000",
  "timer rate": "#1b7837", "no interrupts": "#e08214", "recording cut": "#542788",
};
// Kinds that tell of the step rate: drawn in its panel only, as in the picture, so that a long
// catch-up or many merged waits do not cover the channels' traces.
const RATE_KINDS = new Set(["catch-up", "clock check", "merged wait", "timer rate"]);
const SPARE_COLOURS = ["#b2df8a", "#cab2d6", "#fdbf6f", "#fb9a99", "#a6cee3", "#ffff99"];

const viewer = {
  reader: null,       // the module, once started
  parts: 0,           // files of the recording in the reader's memory (a run's parts)
  directBytes: DIRECT_BYTES, chunkBytes: CHUNK_BYTES,
  sources: null,      // read in slices: its parts, in the order read ({name, handle, file, size})
  stopping: false, stopped: 0,  // the stop button pressed; the megabytes read by then
  windowReads: 0,     // counts the windows read again from slices
  name: "",
  whole: null,        // the reader's answer for the whole recording
  view: null,         // its answer for the window on screen (null until read)
  from: 0, to: 1,     // the window on screen, microseconds
  panels: [],         // where each channel is drawn: the tests read it back
  rescan: 0,
  ready: null,        // the promise of the reader
  opening: 0,         // counts the recordings opened
};
window.viewer = viewer;

const $ = (id) => document.getElementById(id);

let spareColoursUsed = 0;
function kindColour(kind) {
  if (!(kind in KIND_COLOURS)) KIND_COLOURS[kind] = SPARE_COLOURS[spareColoursUsed++ % SPARE_COLOURS.length];
  return KIND_COLOURS[kind];
}

function showMessages(error, warning) {
  $("error").textContent = error || "";
  $("warning").textContent = warning || "";
}

function setStatus(text) { $("status").textContent = text; }

// ---- Reading ------------------------------------------------------------------------------

function plotColumns() {
  return Math.max(1, Math.floor($("plot").clientWidth) - LEFT - RIGHT);
}

// The reader's answer for a window (null bounds: the whole recording).
function read(from, to) {
  const r = viewer.reader;
  const text = r.UTF8ToString(r._viewerRead(viewer.parts, from !== null, from || 0, to !== null,
                                             to || 0, 0xff, plotColumns()));
  return JSON.parse(text);
}

// A piece of a recording, read from `file`: the bytes `from` to `to`, all of them.
async function readPiece(file, from, to) {
  const piece = new Uint8Array(await file.slice(from, to).arrayBuffer());
  if (piece.length !== to - from) throw new Error("it shrank while being read (a new run writing it?)");
  return piece;
}

// `picked`: a File, or where the browser gives one (Chrome, Edge) a file handle, which gives
// the file anew as it is each time; or a list of them, the parts of a run the library wrote in
// parts, read as one recording (in the order of their times, whatever the order picked). Either
// way the page reads the bytes a file held when it was picked (`size`: those it held when the
// page was asked to read on): a recording is only ever added to, and one the library is still
// writing changes while it is read.
async function openRecording(picked, size) {
  const list = Array.isArray(picked) ? picked : [picked];
  const token = ++viewer.opening;  // a recording opened meanwhile takes over
  clearTimeout(viewer.rescan);
  viewer.whole = viewer.view = null;
  viewer.sources = null;
  viewer.name = list.length === 1 ? list[0].name : list[0].name + " and " + (list.length - 1) + " more parts";
  $("file").textContent = viewer.name;
  showMessages("", "");
  showGrowing(null, 0);
  showWhole(null);
  draw();
  setStatus("reading " + viewer.name + " ...");
  const started = performance.now();
  let stopButton = null;
  try {
    const r = viewer.reader = await viewer.ready;
    if (token !== viewer.opening) return;
    const sources = [];
    for (const item of list) {
      const handle = item.kind === "file" && item.getFile ? item : null;
      const file = handle ? await handle.getFile() : item;
      sources.push({ name: item.name, handle, file, size: size !== undefined && list.length === 1 ? size : file.size });
    }
    if (token !== viewer.opening) return;
    const total = sources.reduce((sum, s) => sum + s.size, 0);
    $("hint").hidden = true;
    $("results").hidden = false;  // the plot's width decides the reader's pixel columns
    let whole, order;
    if (total <= viewer.directBytes) {
      order = sources.map((_, i) => i);
      whole = await readWhole(r, sources, token);
    } else {
      stopButton = showStop(token);
      [whole, order] = await readInSlices(r, sources, token, total);
    }
    if (!whole) return;  // another recording took over
    // With several parts, a message names the part it is about.
    const partName = (i) => sources.length > 1 && i !== undefined ? sources[order[i]].name + ": " : "";
    showMessages(whole.error && partName(whole.part) + whole.error,
                 whole.warning && partName(whole.warningPart) + whole.warning);
    viewer.whole = viewer.view = whole.error ? null : whole;
    showWhole(viewer.whole);
    if (!whole.error) {
      viewer.from = whole.axis.from;
      viewer.to = whole.axis.to;
      draw();
    }
    const growing = sources.length === 1 && sources[0].handle ? sources[0] : null;
    if (growing) {
      const now = (await growing.handle.getFile()).size;
      if (token !== viewer.opening) return;
      if (now > growing.size) showGrowing(growing.handle, now - growing.size);
    }
    const took = ((performance.now() - started) / 1000).toFixed(2) + " s";
    setStatus(whole.error ? "" : viewer.stopped ? "stopped after " + viewer.stopped + " MB, in " + took + ": what was read is shown" : "read in " + took);
  } catch (e) {
    if (token !== viewer.opening) return;
    // A reader that stopped (out of memory) is replaced for the next recording.
    if (e instanceof WebAssembly.RuntimeError) viewer.ready = readerModule();
    viewer.parts = 0;
    viewer.sources = null;
    viewer.whole = viewer.view = null;
    showWhole(null);
    draw();
    showMessages(viewer.name + " could not be read: " + String(e && e.message || e), "");
    setStatus("");
  } finally {
    if (stopButton && token === viewer.opening) stopButton.hidden = true;
  }
}

// The bytes `from` to `to` of a part. A File that changed after it was picked cannot be read
// any more; a handle gives it again as it is now, the bytes read so far unchanged.
async function readSource(source, from, to) {
  try {
    return await readPiece(source.file, from, to);
  } catch (e) {
    if (!(e && e.name === "NotReadableError")) throw e;
    if (!source.handle) {
      throw new Error("it changed after it was picked (the library still writing it?) and this " +
                      "browser reads no more of it: pick it again, or drop it on the page");
    }
    source.file = await source.handle.getFile();
    return readPiece(source.file, from, to);
  }
}

// Up to viewer.directBytes: the recording copied whole into the reader's memory, every window
// read again from there. The answer for the whole recording; null when another took over.
async function readWhole(r, sources, token) {
  viewer.parts = 0;
  for (let part = 0; part < sources.length; ++part) {
    const source = sources[part];
    const at = r._viewerBuffer(part, source.size);
    if (!at) {
      throw new Error("the recording (" + source.size + " bytes" + (sources.length > 1 ? " in " + source.name : "") +
                      ") does not fit in this browser's memory");
    }
    viewer.parts = part + 1;
    for (let offset = 0; offset < source.size; offset += CHUNK_BYTES) {
      const piece = await readSource(source, offset, Math.min(source.size, offset + CHUNK_BYTES));
      if (token !== viewer.opening) return null;
      r.HEAPU8.set(piece, at + offset);  // HEAPU8 anew each time: the memory may have grown
    }
  }
  return read(null, null);
}

// A slice of a part into the reader's room for it.
function intoRoom(r, piece) {
  const at = r._streamRoom(piece.length);
  if (!at) throw new Error("a slice of " + piece.length + " bytes does not fit in this browser's memory");
  r.HEAPU8.set(piece, at);
}

// Beyond viewer.directBytes: the recording read in slices, none kept (stream.h), the summary
// and the plot filling in as it goes; the parts in the order of their first times. [the answer
// for the whole recording (null when another took over), the order the parts were read in].
async function readInSlices(r, sources, token, total) {
  const times = [];
  for (const source of sources) {
    intoRoom(r, await readSource(source, 0, Math.min(source.size, TIMES_BYTES)));
    times.push(JSON.parse(r.UTF8ToString(r._streamTimes(Math.min(source.size, TIMES_BYTES), 0))));
  }
  // As the reader orders parts copied whole (viewerRead): one without a time as at 0.
  const order = sources.map((_, i) => i);
  const firstOf = (i) => times[i] ? times[i][0] : 0;
  order.sort((a, b) => firstOf(a) - firstOf(b));
  const lastSource = sources[order[order.length - 1]];
  const tailFrom = Math.max(0, lastSource.size - TIMES_BYTES);
  intoRoom(r, await readSource(lastSource, tailFrom, lastSource.size));
  const tail = JSON.parse(r.UTF8ToString(r._streamTimes(lastSource.size - tailFrom, tailFrom > 0 ? 1 : 0)));
  const first = times[order[0]] ? times[order[0]][0] : 0;
  if (token !== viewer.opening) return [null, order];
  r._streamBegin(order.length, first, tail ? tail[1] : first);
  // Windows are read again from the slices once the whole pass is done; till then they are
  // drawn from what it has.
  viewer.parts = 0;
  const ordered = order.map((i) => sources[i]);
  viewer.stopped = 0;
  let done = 0, shown = performance.now();
  reading: for (let part = 0; part < ordered.length; ++part) {
    const source = ordered[part];
    r._streamPart(part, 0, 1, source.size);
    // The next slice is read from the disk while the reader takes this one.
    let next = readSource(source, 0, Math.min(source.size, viewer.chunkBytes));
    for (let offset = 0; offset < source.size || (offset === 0 && source.size === 0); offset += viewer.chunkBytes) {
      const to = Math.min(source.size, offset + viewer.chunkBytes);
      const piece = await next;
      if (to < source.size) next = readSource(source, to, Math.min(source.size, to + viewer.chunkBytes));
      if (token !== viewer.opening) return [null, order];
      if (viewer.stopping) {
        viewer.stopped = Math.round(done / 1e6);
        break reading;
      }
      intoRoom(r, piece);
      done += piece.length;
      if (!r._streamSlice(piece.length, to === source.size ? 1 : 0)) break reading;
      if (performance.now() - shown > 1000) {  // what is read so far, once a second
        const sofar = JSON.parse(r.UTF8ToString(r._streamAnswer(plotColumns())));
        if (!sofar.error) {
          viewer.whole = viewer.view = sofar;
          showWhole(sofar);
          viewer.from = sofar.axis.from;
          viewer.to = sofar.axis.to;
          draw();
        }
        setStatus("reading " + viewer.name + ": " + Math.round(done / 1e6) + " of " + Math.round(total / 1e6) + " MB ...");
        shown = performance.now();
      }
      if (source.size === 0) break;
    }
  }
  viewer.sources = ordered;
  return [JSON.parse(r.UTF8ToString(r._streamAnswer(plotColumns()))), order];
}

// The button that stops a reading in slices; what was read by then is shown.
function showStop(token) {
  const button = $("stop");
  viewer.stopping = false;
  button.hidden = false;
  button.onclick = () => { if (token === viewer.opening) viewer.stopping = true; };
  return button;
}

// The answer for a window of a recording read in slices: from the whole pass's fine columns,
// or from the slices on screen read again; null when another window or recording took over.
async function readWindow(from, to) {
  const r = viewer.reader;
  const token = ++viewer.windowReads;
  const opening = viewer.opening;
  const plan = JSON.parse(r.UTF8ToString(r._streamWindow(from, to, plotColumns())));
  if (!plan.slices) return plan;
  for (const [part, a, b, lineNo] of plan.slices) {
    const source = viewer.sources[part];
    r._streamPart(part, a, lineNo, source.size);
    for (let offset = a; offset < b; offset += viewer.chunkBytes) {
      const end = Math.min(b, offset + viewer.chunkBytes);
      const piece = await readSource(source, offset, end);
      if (token !== viewer.windowReads || opening !== viewer.opening) return null;
      intoRoom(r, piece);
      r._streamSlice(piece.length, end === source.size ? 1 : 0);
    }
  }
  return JSON.parse(r.UTF8ToString(r._streamWindowAnswer()));
}

// The file grew by `more` bytes while it was read: said so, with the offer to read it as it
// is now. `handle` null: nothing to say.
function showGrowing(handle, more) {
  const growing = $("growing");
  growing.textContent = "";
  if (!handle) return;
  const button = document.createElement("button");
  button.textContent = "Read on";
  button.addEventListener("click", () => openRecording(handle));
  growing.append(handle.name + " is still growing: " + more + " bytes more than when it was picked, " +
                 "not shown. ", button);
}

// A new window on screen: drawn at once from what is at hand, read again a moment later
// (while zooming the reader is asked once, for where the zoom stopped).
function setWindow(from, to) {
  const whole = viewer.whole;
  if (!whole) return;
  let span = Math.max(MIN_WINDOW_MICROS, to - from);
  span = Math.min(span, whole.axis.to - whole.axis.from);
  from = Math.min(Math.max(from, whole.axis.from), whole.axis.to - span);
  viewer.from = Math.round(from);
  viewer.to = Math.round(from + span);
  draw();
  clearTimeout(viewer.rescan);
  viewer.rescan = setTimeout(async () => {
    const all = viewer.from === whole.axis.from && viewer.to === whole.axis.to;
    let view;
    try {
      view = all ? whole : viewer.sources ? await readWindow(viewer.from, viewer.to) : read(viewer.from, viewer.to);
    } catch (e) {  // a slice that cannot be read again: the whole recording's columns stay
      if (whole === viewer.whole) showMessages("", viewer.name + ": the window could not be read again: " + String(e && e.message || e));
      return;
    }
    if (!view || whole !== viewer.whole) return;
    // A window inside a hold holds no value: the whole recording's columns still show it.
    viewer.view = view.error ? null : view;
    draw();
  }, 60);
}

// ---- The summary, the spans and the intervals (once per recording) -------------------------

function seconds(micros) { return (micros / 1e6).toFixed(6); }

// `whole` null: clears what the last recording showed.
function showWhole(whole) {
  const body = $("spans").tBodies[0];
  body.textContent = "";
  $("legend").textContent = "";
  $("summary").textContent = whole ? whole.summary : "";
  // What went wrong beyond the application (a timer off its rate, a recording cut short).
  $("notices").textContent = whole ? whole.notices.join("\n") : "";
  $("spansMore").textContent = "";
  $("worst").tBodies[0].textContent = "";
  const canvas = $("intervals");
  canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
  $("results").hidden = !whole;
  if (!whole) return;
  // In the order of time (the reader gives a span at its end, a mark at its time).
  const rows = whole.spans.map((s) => [s.from, s.kind, seconds(s.from), seconds(s.to), ((s.to - s.from) / 1000).toFixed(3)])
    .concat(whole.marks.map((m) => [m.at, m.kind + (m.text ? ": " + m.text : ""), seconds(m.at), "", ""]))
    .sort((p, q) => p[0] - q[0]).map((row) => row.slice(1));
  for (const row of rows.slice(0, SPAN_ROWS)) {
    const tr = body.insertRow();
    for (const cell of row) tr.insertCell().textContent = cell;
  }
  const more = rows.length - SPAN_ROWS + whole.spansLeftOut + whole.marksLeftOut;
  $("spansMore").textContent = more > 0 ? more + " more not listed" : rows.length ? "" : "none";
  const legend = $("legend");
  const kinds = new Map();
  for (const s of whole.spans) kinds.set(s.kind, (kinds.get(s.kind) || 0) + 1);
  for (const m of whole.marks) kinds.set(m.kind, (kinds.get(m.kind) || 0) + 1);
  const key = (colour, text) => {
    const item = document.createElement("span");
    const swatch = document.createElement("i");
    swatch.style.background = colour;
    item.append(swatch, text);
    legend.append(item);
  };
  for (const [kind, n] of kinds) key(kindColour(kind), kind + " (" + n + ")");
  for (const [kind, , colour] of NOT_FINITE) {
    const n = whole.channels.reduce((sum, ch) => sum + ch.notFinite[kind][1], 0);
    if (n) key(colour, kind + " values (" + n + ")");
  }
  drawIntervals(whole.intervals);
  showWorst(whole);
}

// The summary's worst moments as rows that put each on screen, with a second either side.
const WORST_KINDS = [["holds", "hold", true], ["gaps", "span without a step", true],
                     ["windows", "steps in a 1 s window", false]];
function showWorst(whole) {
  const body = $("worst").tBodies[0];
  for (const [key, what, isSpan] of WORST_KINDS) {
    for (const [at, measure, day] of whole.worst[key]) {
      const tr = body.insertRow();
      tr.insertCell().textContent = what + ": " + (isSpan ? (measure / 1000).toFixed(3) + " ms" : measure);
      tr.insertCell().textContent = seconds(at);
      tr.insertCell().textContent = day;
      const length = isSpan ? measure : 1e6;
      tr.addEventListener("click", () => setWindow(at - 1e6, at + length + 1e6));
    }
  }
}

// The UTC time of day of a time of the recording, to the millisecond; "" for an undated one.
function timeOfDay(micros) {
  const start = viewer.whole && viewer.whole.startSeconds;
  if (start === null || start === undefined) return "";
  return new Date(start * 1000 + Math.floor(micros / 1000)).toISOString().slice(11, 23);
}

function drawIntervals(intervals) {
  const canvas = $("intervals");
  const g = canvas.getContext("2d");
  const left = 50, bottom = canvas.height - 30, width = canvas.width - left - 10, height = bottom - 10;
  const bins = new Array(width).fill(0);
  for (const [micros, count] of intervals.counts) {
    bins[Math.min(width - 1, Math.floor(micros * width / (intervals.holdAfter + 1)))] += count;
  }
  const top = Math.max(1, ...bins);
  const y = (n) => bottom - height * Math.log10(1 + n) / Math.log10(1 + top);
  g.fillStyle = TRACE;
  bins.forEach((n, i) => { if (n) g.fillRect(left + i, y(n), 1, bottom - y(n)); });
  g.strokeStyle = "#444";
  g.strokeRect(left - 0.5, 9.5, width + 1, height + 1);
  g.fillStyle = "#222";
  g.font = "11px sans-serif";
  g.textAlign = "center";
  for (let ms = 0; ms * 1000 <= intervals.holdAfter; ms += 1) {
    const x = left + ms * 1000 * width / (intervals.holdAfter + 1);
    g.fillText(String(ms), x, bottom + 14);
  }
  g.fillText("step interval (ms), holds apart; intervals per bin, log scale", left + width / 2, bottom + 27);
  g.textAlign = "right";
  for (let n = 1; n <= top; n *= 10) g.fillText(String(n), left - 4, y(n) + 4);
}

// ---- The channels and the step rate ------------------------------------------------------

function niceStep(span, most) {
  const raw = span / most;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}

// A trace of pixel columns ([lowest, highest, last, edges] or null) from `answer`'s axis onto
// the window on screen: a vertical stroke over each column, its last value held to the next.
// `edges(marks)` draws first, under the trace, the marks of the columns that held a value that
// is not finite: [x, kinds] (the bits of NOT_FINITE).
function drawTrace(g, answer, columns, before, heldTo, y, x, colour, edges) {
  const axis = answer.axis;
  const per = (axis.to - axis.from) / axis.columns;
  const path = new Path2D();
  let last = before, started = false;
  const to = (px, value) => {
    if (!started) { path.moveTo(px, y(value)); started = true; } else { path.lineTo(px, y(value)); }
  };
  if (last !== null) to(x(axis.from), last);
  const notFinite = [];
  columns.forEach((col, i) => {
    if (!col) return;
    const px = Math.round(x(axis.from + per * i)) + 0.5;
    if (last !== null) to(px, last);
    to(px, col[0]);
    path.lineTo(px, y(col[1]));
    path.lineTo(px, y(col[2]));
    last = col[2];
    if (col[3]) notFinite.push([px, col[3]]);
  });
  if (last !== null && heldTo !== null) to(Math.min(x(heldTo), x(viewer.to)), last);
  if (edges) edges(notFinite);
  g.strokeStyle = colour;
  g.lineWidth = 1.2;
  g.stroke(path);
}

function draw() {
  const canvas = $("plot");
  const whole = viewer.whole;
  const channels = whole ? whole.channels : [];
  const cssWidth = canvas.clientWidth || 800;
  const cssHeight = whole ? TOP + channels.length * CHANNEL_PX + RATE_PX + AXIS_PX : 0;
  const ratio = window.devicePixelRatio || 1;
  canvas.style.height = cssHeight + "px";
  canvas.width = Math.round(cssWidth * ratio);
  canvas.height = Math.round(cssHeight * ratio);
  viewer.panels = [];
  $("view").textContent = "";
  if (!whole) return;
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const width = cssWidth - LEFT - RIGHT;
  const from = viewer.from, to = viewer.to;
  const x = (micros) => LEFT + (micros - from) * width / (to - from);
  // The window's own answer where it has one, else the whole recording's.
  const view = viewer.view && viewer.view.axis.from === from && viewer.view.axis.to === to ? viewer.view : whole;
  // The whole recording's spans and marks, and those the window's answer adds (when the
  // whole recording had more than the reader keeps).
  const once = (list, key) => [...new Map(list.map((e) => [key(e), e])).values()];
  const spans = view === whole ? whole.spans
    : once(whole.spans.concat(view.spans), (s) => s.kind + " " + s.from + " " + s.to).sort((p, q) => p.from - q.from);
  const marks = view === whole ? whole.marks
    : once(whole.marks.concat(view.marks), (m) => m.kind + " " + m.at + " " + m.text);

  // The spans on screen as pixel runs, those of one kind that touch joined: a recording of
  // many holds costs one rectangle per run, not per hold.
  const shaded = [];
  const open = new Map();
  for (const s of spans) {
    if (s.to < from || s.from > to) continue;
    const a = Math.max(LEFT - 1, Math.floor(x(s.from)));
    const b = Math.min(LEFT + width + 1, Math.max(a + 1, Math.ceil(x(s.to))));
    const run = open.get(s.kind);
    if (run && a <= run[2]) {
      run[2] = Math.max(run[2], b);
    } else {
      const next = [s.kind, a, b];
      shaded.push(next);
      open.set(s.kind, next);
    }
  }
  const panel = (top, height, lo, hi, label, isRate, plot) => {
    const y = (v) => top + height * (hi - v) / (hi - lo);
    g.save();
    g.beginPath();
    g.rect(LEFT, top - 1, width, height + 2);  // room for a trace on the edges
    g.clip();
    g.globalAlpha = 0.55;
    for (const [kind, a, b] of shaded) {
      if (RATE_KINDS.has(kind) && !isRate) continue;
      g.fillStyle = kindColour(kind);
      g.fillRect(a, top, b - a, height);
    }
    g.globalAlpha = 1;
    for (const m of marks) {
      if (m.at < from || m.at > to || (RATE_KINDS.has(m.kind) && !isRate)) continue;
      g.strokeStyle = kindColour(m.kind);
      g.setLineDash([3, 3]);
      g.beginPath();
      g.moveTo(Math.round(x(m.at)) + 0.5, top);
      g.lineTo(Math.round(x(m.at)) + 0.5, top + height);
      g.stroke();
      g.setLineDash([]);
    }
    // Grid lines and value labels.
    g.strokeStyle = "#e4e4e4";
    g.lineWidth = 1;
    const step = niceStep(hi - lo, 4);
    const ticks = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi; v += step) ticks.push(v);
    for (const v of ticks) {
      g.beginPath();
      g.moveTo(LEFT, Math.round(y(v)) + 0.5);
      g.lineTo(LEFT + width, Math.round(y(v)) + 0.5);
      g.stroke();
    }
    plot(y);
    g.restore();
    g.strokeStyle = "#888";
    g.lineWidth = 1;
    g.strokeRect(LEFT - 0.5, top - 0.5, width + 1, height + 1);
    g.fillStyle = "#222";
    g.font = "11px sans-serif";
    g.textAlign = "right";
    for (const v of ticks) g.fillText(String(Number(v.toPrecision(6))), LEFT - 4, y(v) + 4);
    g.save();
    g.translate(12, top + height / 2);
    g.rotate(-Math.PI / 2);
    g.textAlign = "center";
    g.fillText(label, 0, 0);
    g.restore();
  };

  let top = TOP;
  for (const whole_ch of channels) {
    const ch = view.channels.find((c) => c.channel === whole_ch.channel) || whole_ch;
    const [lo, hi] = ch.range;
    const height = CHANNEL_PX - GAP_PX;
    panel(top, height, lo, hi, "channel " + ch.channel, false, (y) => {
      drawTrace(g, view, ch.columns, ch.before, whole.axis.to, y, x, TRACE, (xs) => {
        g.lineWidth = 1.5;
        for (const [kind, bit, colour] of NOT_FINITE) {
          const row = Math.round(y(ch.notFinite[kind][0]));
          g.strokeStyle = colour;
          g.beginPath();
          for (const [px, kinds] of xs) {
            if (!(kinds & bit)) continue;
            g.moveTo(px - 4, row - 4); g.lineTo(px + 4, row + 4);
            g.moveTo(px - 4, row + 4); g.lineTo(px + 4, row - 4);
          }
          g.stroke();
        }
      });
    });
    viewer.panels.push({ channel: ch.channel, left: LEFT, top, width, height, lo, hi });
    top += CHANNEL_PX;
  }
  const rate = view.rate;
  const [rlo, rhi] = rate.range;
  const rateLabel = (rate.columns.length || !rate.mean ? "steps/s (1 s, ch " : "steps/s (mean, ch ") + rate.channel + ")";
  panel(top, RATE_PX - GAP_PX, rlo, rhi, rateLabel, true, (y) => {
    g.strokeStyle = "#777";
    g.setLineDash([4, 3]);
    for (const v of [200, 222]) {
      g.beginPath();
      g.moveTo(LEFT, Math.round(y(v)) + 0.5);
      g.lineTo(LEFT + width, Math.round(y(v)) + 0.5);
      g.stroke();
    }
    g.setLineDash([]);
    if (rate.columns.length) drawTrace(g, view, rate.columns, null, rate.heldTo, y, x, RATE_TRACE);
    if (rate.mean) {  // under 1 s of steps: their mean rate, from the first to the last
      g.strokeStyle = RATE_TRACE;
      g.lineWidth = 1.2;
      g.beginPath();
      g.moveTo(x(rate.mean.from), Math.round(y(rate.mean.rate)) + 0.5);
      g.lineTo(x(rate.mean.to), Math.round(y(rate.mean.rate)) + 0.5);
      g.stroke();
    }
  });
  viewer.panels.push({ channel: "rate", left: LEFT, top, width, height: RATE_PX - GAP_PX, lo: rlo, hi: rhi });
  top += RATE_PX;
  // The time axis.
  g.fillStyle = "#222";
  g.textAlign = "center";
  const step = niceStep((to - from) / 1e6, Math.max(2, Math.floor(width / 110)));
  const digits = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  for (let t = Math.ceil(from / 1e6 / step) * step; t <= to / 1e6; t += step) {
    const px = x(t * 1e6);
    g.fillRect(Math.round(px), top - GAP_PX, 1, 4);
    const label = t.toFixed(digits);
    const half = g.measureText(label).width / 2;
    g.fillText(label, Math.min(px, cssWidth - half - 1), top + 4);
  }
  g.fillText("time (s)", LEFT + width / 2, top + 20);
  const days = timeOfDay(from) && " (" + timeOfDay(from) + " to " + timeOfDay(to) + " UTC)";
  $("view").textContent = "On screen: " + seconds(from) + " to " + seconds(to) + " s" + days + ".";
}

// ---- Zoom and pan ------------------------------------------------------------------------

function zoom(factor, atMicros) {
  const at = atMicros === undefined ? (viewer.from + viewer.to) / 2 : atMicros;
  setWindow(at - (at - viewer.from) * factor, at + (viewer.to - at) * factor);
}

function pan(fraction) {
  const shift = (viewer.to - viewer.from) * fraction;
  setWindow(viewer.from + shift, viewer.to + shift);
}

function showAll() {
  if (viewer.whole) setWindow(viewer.whole.axis.from, viewer.whole.axis.to);
}

function microsAt(clientX) {
  const box = $("plot").getBoundingClientRect();
  const width = box.width - LEFT - RIGHT;
  return viewer.from + (clientX - box.left - LEFT) * (viewer.to - viewer.from) / width;
}

function wire() {
  const plot = $("plot");
  plot.addEventListener("wheel", (e) => {
    if (!viewer.whole) return;
    e.preventDefault();
    zoom(e.deltaY < 0 ? 1 / 1.25 : 1.25, microsAt(e.clientX));
  }, { passive: false });
  let dragFrom = null;
  plot.addEventListener("pointerdown", (e) => {
    dragFrom = { x: e.clientX, from: viewer.from, to: viewer.to };
    plot.setPointerCapture(e.pointerId);
  });
  plot.addEventListener("pointermove", (e) => {
    if (!dragFrom || !viewer.whole) return;
    const width = plot.getBoundingClientRect().width - LEFT - RIGHT;
    const shift = (dragFrom.x - e.clientX) * (dragFrom.to - dragFrom.from) / width;
    setWindow(dragFrom.from + shift, dragFrom.to + shift);
  });
  plot.addEventListener("pointerup", () => { dragFrom = null; });
  plot.addEventListener("dblclick", showAll);
  plot.addEventListener("keydown", (e) => {
    const keys = {
      "+": () => zoom(1 / 1.5), "=": () => zoom(1 / 1.5), "-": () => zoom(1.5),
      "ArrowLeft": () => pan(-0.2), "ArrowRight": () => pan(0.2),
      "0": showAll, "Home": showAll,
    };
    if (keys[e.key] && viewer.whole) {
      e.preventDefault();
      keys[e.key]();
    }
  });
  $("open").addEventListener("change", (e) => {
    if (e.target.files.length) openRecording([...e.target.files]);
  });
  // Where the browser has it, its own picker, which gives a file handle: a recording that
  // changes after it was picked can then still be read, and read on.
  // Where that picker is refused (a browser's setting), the field's own from then on.
  let ownPicker = !!window.showOpenFilePicker;
  $("open").addEventListener("click", (e) => {
    if (!ownPicker) return;
    e.preventDefault();
    window.showOpenFilePicker({ multiple: true }).then((handles) => openRecording(handles), (err) => {
      if (err.name === "AbortError") return;
      ownPicker = false;
      try {
        $("open").showPicker();
      } catch (_) {
        showMessages("", "this browser's file picker did not open: pick the recording again");
      }
    });
  });
  document.addEventListener("dragover", (e) => { e.preventDefault(); document.body.classList.add("dragging"); });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    if (!e.dataTransfer.files.length) return;
    const files = [...e.dataTransfer.files];
    const items = [...e.dataTransfer.items].filter((item) => item.kind === "file");
    // The handles must be asked for while the drop is handled; a dropped File where there is none.
    const handles = items.length === files.length && items.every((item) => item.getAsFileSystemHandle)
      ? items.map((item) => item.getAsFileSystemHandle()) : null;
    if (!handles) {
      openRecording(files);
      return;
    }
    Promise.all(handles).then((hs) => openRecording(hs.map((h, i) => h && h.kind === "file" ? h : files[i])),
                              () => openRecording(files));
  });
  let resized = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resized);
    resized = setTimeout(() => { if (viewer.whole) setWindow(viewer.from, viewer.to); }, 100);
  });
}

window.addEventListener("error", (e) => showMessages("the page failed: " + e.message, ""));
wire();
setStatus("starting the reader ...");
viewer.ready = readerModule();
viewer.ready.then((reader) => {
  viewer.reader = reader;
  setStatus("ready: open a recording");
}, (e) => showMessages("the reader did not start: " + e, ""));
