// The tarsa viewer page: frames arrive as binary WebSocket messages (see
// view_feed.h for the layout), health and answers as JSON text. Everything a
// person sees is also kept in window.tarsaView so a test can read it.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const view = {
  frames: 0, imageFrames: 0, health: null, settings: null, answers: [], lastError: '',
  profilePoints: 0, definedPoints: 0, regions: null,
};
window.tarsaView = view;

const HEIGHT_ROWS = 256;
const profileCanvas = document.getElementById('profile');
const heightCanvas = document.getElementById('heightmap');
const eyes = { left: document.getElementById('left'), right: document.getElementById('right') };
const eyeImages = { left: null, right: null };  // {width, height, scale, ox, oy, pixels}
let ws = null;
let nextId = 1;
const pending = new Map();
let zRange = null;  // the height map's colour scale, fixed by the first frames

function setMessage(text, ok) {
  const el = document.getElementById('message');
  el.textContent = text;
  el.className = ok ? 'ok' : 'error';
}

function send(message) {
  return new Promise((resolve) => {
    if (!ws || ws.readyState !== WebSocket.OPEN) {
      resolve({ ok: false, error: 'not connected' });
      return;
    }
    message.id = nextId++;
    message.token = token;
    pending.set(message.id, resolve);
    ws.send(JSON.stringify(message));
  });
}

function describe(answer) {
  if (answer.ok) return 'done';
  if (answer.error) return answer.error;
  if (answer.status_name) return answer.status_name + ': ' + answer.meaning;
  return 'refused';
}

// ---- frames ----
function decodeFrame(buffer) {
  const data = new DataView(buffer);
  if (buffer.byteLength < 28 || data.getUint32(0, true) !== 0x31465654) return null;  // "TVF1"
  const flags = data.getUint32(4, true);
  const frame = { index: Number(data.getBigUint64(8, true)), points: [] };
  const count = data.getUint32(24, true);
  let at = 28;
  if (at + count * 8 > buffer.byteLength) return null;
  const xz = new Float32Array(count * 2);
  for (let i = 0; i < count * 2; ++i, at += 4) xz[i] = data.getFloat32(at, true);
  frame.xz = xz;
  frame.count = count;
  if (flags & 1) {
    frame.images = [];
    for (let eye = 0; eye < 2; ++eye) {
      if (at + 20 > buffer.byteLength) return null;
      const image = {
        width: data.getUint32(at, true), height: data.getUint32(at + 4, true), scale: data.getUint32(at + 8, true),
        ox: data.getInt32(at + 12, true), oy: data.getInt32(at + 16, true),
      };
      at += 20;
      const size = image.width * image.height;
      if (at + size > buffer.byteLength) return null;
      image.pixels = new Uint8Array(buffer, at, size);
      at += size;
      frame.images.push(image);
    }
  }
  return frame;
}

function drawProfile(frame) {
  const ctx = profileCanvas.getContext('2d');
  const w = profileCanvas.width, h = profileCanvas.height;
  ctx.fillStyle = '#111316';
  ctx.fillRect(0, 0, w, h);
  let minX = Infinity, maxX = -Infinity, minZ = Infinity, maxZ = -Infinity, defined = 0;
  for (let i = 0; i < frame.count; ++i) {
    const x = frame.xz[2 * i], z = frame.xz[2 * i + 1];
    if (!Number.isFinite(x) || !Number.isFinite(z)) continue;
    ++defined;
    minX = Math.min(minX, x); maxX = Math.max(maxX, x);
    minZ = Math.min(minZ, z); maxZ = Math.max(maxZ, z);
  }
  view.profilePoints = frame.count;
  view.definedPoints = defined;
  if (defined === 0) return;
  const padZ = Math.max(1, (maxZ - minZ) * 0.1);
  minZ -= padZ; maxZ += padZ;
  const sx = (w - 60) / Math.max(1e-6, maxX - minX), sz = (h - 30) / Math.max(1e-6, maxZ - minZ);
  const px = (x) => 50 + (x - minX) * sx;
  const pz = (z) => 10 + (z - minZ) * sz;  // depth grows downwards: nearer is higher
  ctx.fillStyle = '#7d8894';
  ctx.font = '11px sans-serif';
  ctx.fillText(minZ.toFixed(0), 4, 14);
  ctx.fillText(maxZ.toFixed(0), 4, h - 22);
  ctx.fillText(minX.toFixed(0), 50, h - 6);
  ctx.fillText(maxX.toFixed(0), w - 40, h - 6);
  ctx.strokeStyle = '#4fc3f7';
  ctx.lineWidth = 2;
  ctx.beginPath();
  let drawing = false;
  for (let i = 0; i < frame.count; ++i) {
    const x = frame.xz[2 * i], z = frame.xz[2 * i + 1];
    if (!Number.isFinite(x) || !Number.isFinite(z)) { drawing = false; continue; }  // a gap
    if (drawing) ctx.lineTo(px(x), pz(z)); else ctx.moveTo(px(x), pz(z));
    drawing = true;
  }
  ctx.stroke();
}

function drawEye(name) {
  const canvas = eyes[name];
  const image = eyeImages[name];
  const ctx = canvas.getContext('2d');
  if (!image || image.width === 0) return;
  if (canvas.width !== image.width || canvas.height !== image.height) {
    canvas.width = image.width;
    canvas.height = image.height;
  }
  const rgba = ctx.createImageData(image.width, image.height);
  for (let i = 0; i < image.pixels.length; ++i) {
    const v = image.pixels[i];
    rgba.data[4 * i] = v; rgba.data[4 * i + 1] = v; rgba.data[4 * i + 2] = v; rgba.data[4 * i + 3] = 255;
  }
  ctx.putImageData(rgba, 0, 0);
  const region = view.regions && view.regions[name];
  if (region) {
    ctx.strokeStyle = '#ffb74d';
    ctx.lineWidth = 2;
    ctx.strokeRect((region.x - image.ox) / image.scale, (region.y - image.oy) / image.scale,
      region.width / image.scale, region.height / image.scale);
  }
  if (drag && drag.eye === name) {
    ctx.strokeStyle = '#e57373';
    ctx.setLineDash([4, 3]);
    ctx.strokeRect(drag.x0, drag.y0, drag.x1 - drag.x0, drag.y1 - drag.y0);
    ctx.setLineDash([]);
  }
}

// Turbo-like colour map from blue (near) to red (far).
function colour(t) {
  t = Math.min(1, Math.max(0, t));
  const r = Math.round(255 * Math.min(1, Math.max(0, 1.5 - Math.abs(4 * t - 3))));
  const g = Math.round(255 * Math.min(1, Math.max(0, 1.5 - Math.abs(4 * t - 2))));
  const b = Math.round(255 * Math.min(1, Math.max(0, 1.5 - Math.abs(4 * t - 1))));
  return [r, g, b];
}

function addHeightRow(frame) {
  const ctx = heightCanvas.getContext('2d');
  const w = heightCanvas.width, h = heightCanvas.height;
  if (frame.count === 0) return;
  if (!zRange) {
    let lo = Infinity, hi = -Infinity;
    for (let i = 0; i < frame.count; ++i) {
      const z = frame.xz[2 * i + 1];
      if (Number.isFinite(z)) { lo = Math.min(lo, z); hi = Math.max(hi, z); }
    }
    if (!Number.isFinite(lo)) return;
    const pad = Math.max(10, (hi - lo) * 0.5);
    zRange = { lo: lo - pad * 4, hi: hi + pad };
    document.getElementById('hm-scale').textContent =
      'blue ' + zRange.lo.toFixed(0) + ' mm (near) to red ' + zRange.hi.toFixed(0) + ' mm (far); black: undefined';
  }
  const rowHeight = Math.max(1, Math.round(h / HEIGHT_ROWS));
  ctx.drawImage(heightCanvas, 0, rowHeight, w, h - rowHeight, 0, 0, w, h - rowHeight);  // scroll up
  const row = ctx.createImageData(w, rowHeight);
  for (let x = 0; x < w; ++x) {
    const i = Math.min(frame.count - 1, Math.floor(x * frame.count / w));
    const z = frame.xz[2 * i + 1];
    const [r, g, b] = Number.isFinite(z) ? colour((z - zRange.lo) / (zRange.hi - zRange.lo)) : [0, 0, 0];
    for (let y = 0; y < rowHeight; ++y) {
      const at = 4 * (y * w + x);
      row.data[at] = r; row.data[at + 1] = g; row.data[at + 2] = b; row.data[at + 3] = 255;
    }
  }
  ctx.putImageData(row, 0, h - rowHeight);
}

function onFrame(frame) {
  ++view.frames;
  document.getElementById('h-page-frames').textContent = view.frames;
  drawProfile(frame);
  addHeightRow(frame);
  if (frame.images) {
    ++view.imageFrames;
    eyeImages.left = frame.images[0];
    eyeImages.right = frame.images[1];
    drawEye('left');
    drawEye('right');
  }
}

// ---- health and settings ----
function showHealth(health) {
  view.health = health;
  const set = (id, text) => { document.getElementById(id).textContent = text; };
  set('h-rate', health.profiles_per_second.toFixed(1));
  set('h-mbps', health.megabytes_per_second.toFixed(2));
  set('h-profiles', health.profiles);
  set('h-dropped-device', health.dropped_by_device);
  set('h-skipped', health.skipped_for_pages);
  set('h-jumps', health.time_stamp_jumps);
  set('h-link', health.link + (health.streaming ? ', streaming' : ', stopped'));
  set('h-losses', health.link_losses);
}

function showSettings(settings) {
  view.settings = settings;
  const exposure = settings.exposure;
  if (exposure && exposure.mode !== undefined) {
    document.getElementById('exposure-mode').value = exposure.mode === 'auto' ? 'auto' : 'manual';
    document.getElementById('exposure-value').value = exposure.value;
  }
  for (const name of ['gain', 'frame-rate', 'trigger-mode']) {
    const value = settings[name];
    if (value !== undefined && typeof value !== 'object') document.getElementById(name).value = value;
    else if (value && value.value !== undefined) document.getElementById(name).value = value.value;
  }
  if (settings.regions && settings.regions.left) {
    view.regions = settings.regions;
    document.getElementById('regions').value = regionsText(settings.regions);
  }
}

function regionsText(regions) {
  const text = (r) => [r.x, r.width, r.y, r.height].join(',');
  return text(regions.left) + '/' + text(regions.right);
}

async function refreshSettings() {
  const answer = await send({ op: 'settings' });
  if (answer.ok) showSettings(answer.settings);
}

async function setSetting(name, value) {
  const answer = await send({ op: 'set', name: name, value: String(value) });
  view.answers.push(answer);
  if (!answer.ok) {
    view.lastError = describe(answer);
    setMessage(name + ' ' + value + ': ' + view.lastError, false);
  } else {
    setMessage(name + ' set to ' + value, true);
  }
  return answer;
}

document.getElementById('settings').addEventListener('submit', async (event) => {
  event.preventDefault();
  const current = view.settings || {};
  const mode = document.getElementById('exposure-mode').value;
  const exposureText = mode === 'auto' ? 'auto' : 'manual:' + document.getElementById('exposure-value').value;
  const held = current.exposure || {};
  const heldText = held.mode === 'auto' ? 'auto' : 'manual:' + held.value;
  const changes = [];
  if (exposureText !== heldText) changes.push(['exposure', exposureText]);
  for (const name of ['gain', 'frame-rate', 'trigger-mode']) {
    const value = document.getElementById(name).value;
    const heldValue = current[name] && typeof current[name] === 'object' ? current[name].value : current[name];
    if (value !== '' && String(heldValue) !== value) changes.push([name, value]);
  }
  const regions = document.getElementById('regions').value.trim();
  if (regions !== '' && current.regions && current.regions.left && regions !== regionsText(current.regions)) {
    changes.push(['regions', regions]);
  }
  for (const [name, value] of changes) {
    const answer = await setSetting(name, value);
    if (!answer.ok) break;
  }
  await refreshSettings();
});

document.getElementById('start').addEventListener('click', async () => {
  const answer = await send({ op: 'start' });
  setMessage(answer.ok ? 'streaming' : 'start: ' + describe(answer), answer.ok);
});
document.getElementById('stop').addEventListener('click', async () => {
  const answer = await send({ op: 'stop' });
  setMessage(answer.ok ? 'stopped' : 'stop: ' + describe(answer), answer.ok);
});

// ---- one detection and its downloads ----
document.getElementById('detect').addEventListener('click', async () => {
  const answer = await send({ op: 'detect' });
  view.detection = answer;
  if (!answer.ok) {
    setMessage('detection: ' + describe(answer), false);
    return;
  }
  document.getElementById('detection').textContent =
    'frame ' + answer.frame_index + ', ' + answer.points + ' points';
  const link = (id, file) => { document.getElementById(id).href = '/api/' + file + '?token=' + encodeURIComponent(token); };
  link('dl-ply', 'detection.ply');
  link('dl-pcd', 'detection.pcd');
  link('dl-left', 'detection_left.png');
  link('dl-right', 'detection_right.png');
  document.getElementById('dl-left').hidden = !answer.images.left;
  document.getElementById('dl-right').hidden = !answer.images.right;
  document.getElementById('downloads').hidden = false;
  setMessage('detection taken', true);
});

// ---- regions: drag on an eye image ----
let drag = null;
for (const name of ['left', 'right']) {
  const canvas = eyes[name];
  const point = (event) => {
    const box = canvas.getBoundingClientRect();
    return [(event.clientX - box.left) * canvas.width / box.width, (event.clientY - box.top) * canvas.height / box.height];
  };
  canvas.addEventListener('mousedown', (event) => {
    const [x, y] = point(event);
    drag = { eye: name, x0: x, y0: y, x1: x, y1: y };
  });
  canvas.addEventListener('mousemove', (event) => {
    if (!drag || drag.eye !== name) return;
    [drag.x1, drag.y1] = point(event);
    drawEye(name);
  });
  canvas.addEventListener('mouseup', async () => {
    if (!drag || drag.eye !== name) return;
    const image = eyeImages[name];
    const d = drag;
    drag = null;
    if (!image || Math.abs(d.x1 - d.x0) < 2 || Math.abs(d.y1 - d.y0) < 2) { drawEye(name); return; }
    const region = {
      x: Math.round(Math.min(d.x0, d.x1) * image.scale + image.ox),
      y: Math.round(Math.min(d.y0, d.y1) * image.scale + image.oy),
      width: Math.round(Math.abs(d.x1 - d.x0) * image.scale),
      height: Math.round(Math.abs(d.y1 - d.y0) * image.scale),
    };
    const regions = Object.assign({}, view.regions || {});
    regions[name] = region;
    const other = regions[name === 'left' ? 'right' : 'left'] || region;
    const left = name === 'left' ? region : other, right = name === 'right' ? region : other;
    await setSetting('regions', regionsText({ left: left, right: right }));
    await refreshSettings();
  });
}

// ---- connection ----
function connect() {
  ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
  ws.binaryType = 'arraybuffer';
  const badge = document.getElementById('connection');
  ws.onopen = () => { badge.textContent = 'connected'; badge.className = 'badge up'; refreshSettings(); };
  ws.onclose = () => {
    badge.textContent = 'disconnected'; badge.className = 'badge down';
    setTimeout(connect, 1000);
  };
  ws.onmessage = (event) => {
    if (typeof event.data !== 'string') {
      const frame = decodeFrame(event.data);
      if (frame) onFrame(frame);
      return;
    }
    const message = JSON.parse(event.data);
    if (message.type === 'health') showHealth(message);
    else if (message.type === 'answer' && pending.has(message.id)) {
      pending.get(message.id)(message);
      pending.delete(message.id);
    }
  };
}
connect();
