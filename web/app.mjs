// app.mjs: the player page. Modules come from the file chooser, drops
// anywhere on the page (files or folders) or a ?url= link, into a
// playlist; the PlayerNode loads each once (off the audio thread) and
// reports the position and the channels' levels back.
import { Player, ZqWasm, moduleBytes } from './zqplayer.mjs';
import { PlayerNode } from './zqplayer-node.mjs';

// The intro's rate; other settings play at it too, and the browser
// resamples to the device.
const ContextRate = 44100;
const SmallStep = 5;
const LargeStep = 30;
const Extensions = /\.(mod|s3m|xm|it|vatm)$/i;
const PageTitle = 'zqplayer';
// Frames rendered between two breaks when writing a WAV file, so that the
// page stays responsive.
const WavFramesPerSlice = 44100 * 4;

const $ = (id) => document.getElementById(id);
const ui = Object.fromEntries([
  'drop', 'choose', 'file', 'status', 'served', 'song', 'title', 'format', 'channels', 'place', 'previous', 'play',
  'next', 'seek', 'time', 'duration', 'volume', 'solo', 'meters', 'interpolation', 'stereo', 'exact', 'repeat',
  'shuffle', 'wav', 'share', 'playlist', 'samples', 'instruments', 'message', 'subsong', 'subsong-box',
  'pattern-box', 'pattern',
].map((id) => [id, $(id)]));

let wasmModule = null;
let context = null;
let node = null;
let playing = false;
let duration = null;
let seeking = false;
let meters = [];
// The pattern on show: its number, its row elements, the marked row.
let shown = { pattern: -1, rows: [], current: null };
let solo = null;
// Entries { name, source (File or URL string) }; `current` is the index
// of the entry loaded in the node, -1 for none.
const playlist = [];
let current = -1;

function formatTime(seconds) {
  if (seconds === null || !Number.isFinite(seconds)) return '–:––';
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function say(text, isError = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', isError);
}

// The time within the pass being played (a repeating song's clock starts
// again at each pass, as the seek bar does).
function songTime(t) {
  return duration > 0 && t >= duration ? t % duration : t;
}

function currentSettings() {
  const stereo = ui.stereo.value;
  return {
    exact: ui.exact.checked, interpolation: ui.interpolation.value, ramping: true,
    separation: stereo === 'design' ? 'design' : Number(stereo), repeat: ui.repeat.value === 'one' ? Infinity : 0,
  };
}

async function ensureNode() {
  if (node) return node;
  context = new AudioContext({ sampleRate: ContextRate });
  const made = await PlayerNode.create(context, { wasm: wasmModule });
  made.connect(context.destination);
  made.addEventListener('state', (e) => showState(e.detail));
  made.addEventListener('ended', onEnded);
  made.addEventListener('error', (e) => say(`The player stopped: ${e.detail.message}.`, true));
  await made.settings(currentSettings());
  await made.setVolume(Number(ui.volume.value) / 100);
  node = made;
  return node;
}

function setPlaying(on) {
  playing = on;
  ui.play.textContent = on ? 'Pause' : 'Play';
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = on ? 'playing' : 'paused';
}

function showState(s) {
  if (!seeking && node.seekTarget === null) {
    const t = songTime(s.time);
    ui.seek.value = String(t);
    ui.time.textContent = formatTime(t);
  }
  ui.place.textContent = `order ${s.order}, row ${s.row}, speed ${s.speed}, tempo ${s.tempo}`;
  showRow(s.pattern, s.row);
  for (let i = 0; i < meters.length; ++i) meters[i].bar.style.height = `${Math.round((s.levels[i] ?? 0) * 100)}%`;
}

function buildMeters(count) {
  ui.meters.replaceChildren();
  meters = [];
  solo = null;
  ui.solo.replaceChildren(new Option('all channels', ''));
  for (let i = 0; i < count; ++i) {
    const meter = document.createElement('button');
    meter.type = 'button';
    meter.className = 'meter';
    meter.setAttribute('aria-pressed', 'false');
    meter.setAttribute('aria-label', `Mute channel ${i + 1}`);
    meter.title = `channel ${i + 1}: press to mute`;
    const bar = document.createElement('span');
    bar.style.height = '0%';
    meter.append(bar);
    meter.addEventListener('click', () => setMuted(i, !node.muted(i)));
    ui.meters.append(meter);
    meters.push({ meter, bar });
    ui.solo.append(new Option(`only channel ${i + 1}`, String(i)));
  }
}

// The rows of a pattern in the song's own tracker notation, one line each.
function buildPattern(pattern) {
  const player = node.player;
  const channels = node.metadata.channels;
  const rows = [];
  const lines = document.createDocumentFragment();
  for (let row = 0; row < player.patternRows(pattern); ++row) {
    const line = document.createElement('div');
    line.className = 'row';
    line.dataset.row = String(row);
    const number = document.createElement('span');
    number.className = 'number';
    number.textContent = String(row).padStart(3, '0');
    line.append(number);
    for (let channel = 0; channel < channels; ++channel) {
      const cell = document.createElement('span');
      cell.className = node.muted(channel) ? 'cell muted' : 'cell';
      cell.textContent = player.formatCell(pattern, row, channel);
      line.append(cell);
    }
    lines.append(line);
    rows.push(line);
  }
  ui.pattern.replaceChildren(lines);
  ui.pattern.dataset.pattern = String(pattern);
  shown = { pattern, rows, current: null };
}

function showRow(pattern, row) {
  if (ui['pattern-box'].open === false || !node?.metadata) return;
  if (pattern !== shown.pattern) buildPattern(pattern);
  const line = shown.rows[row] ?? null;
  if (line === shown.current) return;
  shown.current?.classList.remove('current');
  line?.classList.add('current');
  shown.current = line;
  // The row playing stays in the middle of the view.
  if (line) ui.pattern.scrollTop = line.offsetTop - ui.pattern.offsetTop - (ui.pattern.clientHeight - line.offsetHeight) / 2;
}

function showMuted() {
  meters.forEach(({ meter }, i) => {
    const m = node.muted(i);
    meter.classList.toggle('muted', m);
    meter.setAttribute('aria-pressed', String(m));
  });
  for (const line of shown.rows)
    line.querySelectorAll('.cell').forEach((cell, i) => cell.classList.toggle('muted', node.muted(i)));
  ui.solo.value = solo === null ? '' : String(solo);
}

async function setMuted(channel, muted) {
  solo = null;
  await node.mute(channel, muted);
  showMuted();
}

async function setSolo(channel) {
  solo = channel;
  await node.solo(channel);
  showMuted();
}

function listItems(list, names) {
  list.replaceChildren(...names.map((name, i) => {
    const li = document.createElement('li');
    li.textContent = name ?? '';
    li.value = i + 1;
    return li;
  }));
}

function showSong(meta, entry) {
  duration = meta.duration;
  const title = meta.title.trim() || entry.name;
  ui.song.hidden = false;
  ui.title.textContent = title;
  document.title = `${title} – ${PageTitle}`;
  ui.format.textContent = meta.format.toUpperCase();
  ui.channels.textContent = String(meta.channels);
  ui.duration.textContent = formatTime(duration);
  ui.time.textContent = formatTime(0);
  ui.place.textContent = '';
  ui.seek.max = String(duration ?? 0);
  ui.seek.value = '0';
  ui.seek.disabled = duration === null;
  ui.play.disabled = false;
  ui.message.textContent = meta.message;
  ui.message.hidden = !meta.message.trim();
  listItems(ui.samples, meta.samples.map((s) => s.name));
  listItems(ui.instruments, meta.instruments);
  ui.instruments.hidden = meta.instruments.length === 0;
  buildMeters(meta.channels);
  shown = { pattern: -1, rows: [], current: null };
  ui.pattern.replaceChildren();
  ui['subsong-box'].hidden = meta.subsongs.length < 2;
  ui.subsong.replaceChildren(...meta.subsongs.map((info, i) =>
    new Option(`${i + 1}: from order ${info.firstOrder}, ${formatTime(info.duration)}`, String(i))));
  const fromUrl = typeof entry.source === 'string';
  ui.share.hidden = !fromUrl;
  if (fromUrl) ui.share.href = `?url=${encodeURIComponent(entry.source)}`;
  if ('mediaSession' in navigator && typeof MediaMetadata !== 'undefined')
    navigator.mediaSession.metadata = new MediaMetadata({ title, artist: meta.format.toUpperCase(), album: PageTitle });
  showPlaylist();
}

function showPlaylist() {
  ui.playlist.replaceChildren(...playlist.map((entry, i) => {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = entry.name;
    if (i === current) button.setAttribute('aria-current', 'true');
    button.addEventListener('click', () => openEntry(i));
    li.append(button);
    return li;
  }));
  ui.previous.disabled = playlist.length < 2;
  ui.next.disabled = playlist.length < 2;
}

// Loads playlist entry `index` and plays it. A file that fails leaves the
// song that was playing as it was.
async function openEntry(index) {
  const entry = playlist[index];
  if (!entry || !wasmModule) return false;
  say(`Loading ${entry.name}…`);
  // Let the message show before the work starts.
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let meta;
  try {
    const player = await ensureNode();
    meta = await player.load(entry.source);
  } catch (e) {
    say(`Cannot play ${entry.name}: ${e.message.replace(/\.$/, '')}.`, true);
    return false;
  }
  current = index;
  showSong(meta, entry);
  // Keys go to the player now, not to the chooser the file came from.
  if (document.activeElement === ui.choose || document.activeElement === document.body) ui.play.focus();
  say(`${entry.name}: ${meta.format.toUpperCase()}, ${meta.channels} channels, ${formatTime(duration)}.`);
  await togglePlay(true);
  return true;
}

// Adds entries to the playlist and plays the first of them.
async function addToPlaylist(entries) {
  if (entries.length === 0) {
    say('No module there (MOD, S3M, XM, IT or VATM files).', true);
    return;
  }
  const first = playlist.length;
  playlist.push(...entries);
  showPlaylist();
  await openEntry(first);
}

function nextIndex(step) {
  if (playlist.length === 0) return -1;
  if (ui.shuffle.checked && playlist.length > 1) {
    let i;
    do i = Math.floor(Math.random() * playlist.length); while (i === current);
    return i;
  }
  const i = current + step;
  if (i >= 0 && i < playlist.length) return i;
  return ui.repeat.value === 'all' || step < 0 ? (i + playlist.length) % playlist.length : -1;
}

async function move(step) {
  const i = nextIndex(step);
  if (i >= 0) await openEntry(i);
}

async function onEnded() {
  setPlaying(false);
  const i = nextIndex(1);
  if (i >= 0) await openEntry(i);
}

async function togglePlay(on = !playing) {
  if (!node || ui.play.disabled) return;
  if (on) {
    await context.resume();
    await node.play();
  } else {
    await node.pause();
  }
  setPlaying(on);
}

async function seekTo(seconds) {
  if (!node || duration === null) return;
  const target = Math.min(Math.max(0, seconds), duration);
  ui.seek.value = String(target);
  ui.time.textContent = formatTime(target);
  await node.seek(target);
  // A seek after the end goes on playing if the page was playing.
  if (playing) await node.play();
}

async function applySettings() {
  ui.interpolation.disabled = ui.exact.checked;
  ui.stereo.disabled = ui.exact.checked;
  if (node) await node.settings(currentSettings());
}

// The files of a drop, folders searched through.
async function droppedFiles(dataTransfer) {
  const entries = [...dataTransfer.items].filter((i) => i.kind === 'file').map((i) => i.webkitGetAsEntry?.());
  if (entries.length === 0 || entries.some((e) => !e)) return [...dataTransfer.files];
  const files = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const e of batch.sort((a, b) => a.name.localeCompare(b.name))) await walk(e);
      }
    }
  };
  for (const e of entries) await walk(e);
  return files;
}

const fileEntries = (files) => [...files].filter((f) => Extensions.test(f.name) || files.length === 1)
  .map((f) => ({ name: f.name, source: f }));

function wavHeader(rate, channels, bytes) {
  const h = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((c, i) => h.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); h.setUint32(4, 36 + bytes, true); text(8, 'WAVE'); text(12, 'fmt ');
  h.setUint32(16, 16, true); h.setUint16(20, 1, true); h.setUint16(22, channels, true);
  h.setUint32(24, rate, true); h.setUint32(28, rate * channels * 2, true);
  h.setUint16(32, channels * 2, true); h.setUint16(34, 16, true);
  text(36, 'data'); h.setUint32(40, bytes, true);
  return h.buffer;
}

// One pass of the current song with the page's settings, as a WAV file,
// rendered in slices by a separate copy of the library.
async function downloadWav() {
  const entry = playlist[current];
  if (!entry) return;
  ui.wav.disabled = true;
  const p = new Player(new ZqWasm(wasmModule));
  try {
    const s = currentSettings();
    if (s.exact) {
      p.setExact();
    } else {
      p.setInterpolation(s.interpolation);
      p.setSeparation(s.separation);
    }
    p.load(await moduleBytes(entry.source));
    const parts = [];
    let bytes = 0;
    const block = new Int16Array(WavFramesPerSlice * 2);
    for (let got; (got = p.renderS16(block)) > 0;) {
      parts.push(block.slice(0, got * 2));
      bytes += got * 4;
      say(`Writing ${entry.name} as WAV: ${formatTime(bytes / 4 / p.rate)}…`);
      await new Promise((r) => setTimeout(r, 0));
    }
    const url = URL.createObjectURL(new Blob([wavHeader(p.rate, 2, bytes), ...parts], { type: 'audio/wav' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = entry.name.replace(/\.[^.]*$/, '') + '.wav';
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    say(`${a.download} written.`);
  } catch (e) {
    say(`Cannot write ${entry.name} as WAV: ${e.message}.`, true);
  } finally {
    p.destroy();
    ui.wav.disabled = false;
  }
}

function wire() {
  ui.choose.addEventListener('click', () => ui.file.click());
  ui.file.addEventListener('change', () => {
    addToPlaylist(fileEntries(ui.file.files));
    ui.file.value = '';
  });
  // A drop anywhere on the page loads; without this the browser would open
  // (or download) the file itself.
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    ui.drop.classList.add('over');
  });
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) ui.drop.classList.remove('over'); });
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    try {
      await addToPlaylist(fileEntries(await droppedFiles(e.dataTransfer)));
    } catch (error) {
      say(`Cannot read what was dropped: ${error.message}.`, true);
    }
  });
  ui.play.addEventListener('click', () => togglePlay());
  ui.previous.addEventListener('click', () => move(-1));
  ui.next.addEventListener('click', () => move(1));
  ui.seek.addEventListener('input', () => {
    seeking = true;
    ui.time.textContent = formatTime(Number(ui.seek.value));
  });
  ui.seek.addEventListener('change', async () => {
    seeking = false;
    await seekTo(Number(ui.seek.value));
  });
  ui.volume.addEventListener('input', () => node?.setVolume(Number(ui.volume.value) / 100));
  ui.solo.addEventListener('change', () => setSolo(ui.solo.value === '' ? null : Number(ui.solo.value)));
  for (const control of [ui.interpolation, ui.stereo, ui.exact, ui.repeat]) control.addEventListener('change', applySettings);
  ui.wav.addEventListener('click', downloadWav);
  ui.subsong.addEventListener('change', async () => {
    const meta = await node.selectSubsong(Number(ui.subsong.value));
    duration = meta.duration;
    ui.duration.textContent = formatTime(duration);
    ui.seek.max = String(duration ?? 0);
    ui.seek.disabled = duration === null;
    if (playing) await node.play();
  });
  ui['pattern-box'].addEventListener('toggle', () => { shown = { pattern: -1, rows: [], current: null }; });
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target;
    if (t instanceof HTMLSelectElement || (t instanceof HTMLInputElement && !['range', 'checkbox'].includes(t.type))) return;
    // A focused button or box takes space itself; a range its arrows.
    if ((t instanceof HTMLButtonElement || t instanceof HTMLInputElement || t instanceof HTMLElement && t.tagName === 'SUMMARY') &&
        e.key === ' ') return;
    if (t instanceof HTMLInputElement && t.type === 'range' && t !== ui.seek && e.key.startsWith('Arrow')) return;
    const now = Number(ui.seek.value);
    const actions = {
      ' ': () => togglePlay(), ArrowLeft: () => seekTo(now - SmallStep), ArrowRight: () => seekTo(now + SmallStep),
      ArrowUp: () => seekTo(now + LargeStep), ArrowDown: () => seekTo(now - LargeStep),
      n: () => move(1), p: () => move(-1), v: () => { ui['pattern-box'].open = !ui['pattern-box'].open; },
    };
    const action = actions[e.key];
    if (!action) return;
    e.preventDefault();
    action();
  });
  if ('mediaSession' in navigator) {
    const handlers = {
      play: () => togglePlay(true), pause: () => togglePlay(false), nexttrack: () => move(1),
      previoustrack: () => move(-1), seekto: (d) => seekTo(d.seekTime),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try { navigator.mediaSession.setActionHandler(action, handler); } catch { /* not offered here */ }
    }
  }
}

async function start() {
  wire();
  try {
    wasmModule = await WebAssembly.compile(await ZqWasm.fetchBytes());
  } catch (e) {
    ui.served.remove();
    say(`The player could not start: ${e.message}. Build it with "bash web/build.sh".`, true);
    return;
  }
  ui.served.remove();
  say('Ready: drop modules or a folder on the page, or choose files.');
  document.body.dataset.ready = 'true';
  const url = new URLSearchParams(location.search).get('url');
  if (url) {
    const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop() || url);
    await addToPlaylist([{ name, source: url }]);
  }
}

start();
