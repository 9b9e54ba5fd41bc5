// app.mjs: the player page. The main thread reads the file, checks it and
// shows its metadata through its own copy of the library; the music plays
// from an AudioWorklet node (zqplayer-node.mjs), which reports the position
// and the channels' levels back.
import { Player, ZqWasm } from './zqplayer.mjs';
import { createPlayerNode } from './zqplayer-node.mjs';

// The design's rate; other settings play at it too, and the browser
// resamples to the device.
const ContextRate = 44100;
const SmallStep = 5;
const LargeStep = 30;

const $ = (id) => document.getElementById(id);
const ui = {
  drop: $('drop'), file: $('file'), status: $('status'), song: $('song'), title: $('title'), format: $('format'),
  channels: $('channels'), place: $('place'), play: $('play'), seek: $('seek'), time: $('time'),
  duration: $('duration'), meters: $('meters'), interpolation: $('interpolation'), stereo: $('stereo'),
  exact: $('exact'), repeat: $('repeat'), message: $('message'),
};

let wasmBytes = null;
let inspector = null;   // the main thread's player: checks files, reads metadata
let context = null;
let node = null;
let playing = false;
let duration = null;
let seeking = false;
let meterBars = [];
let muted = [];

function formatTime(seconds) {
  if (seconds === null || !Number.isFinite(seconds)) return '–:––';
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function say(text, isError = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', isError);
}

function currentSettings() {
  const stereo = ui.stereo.value;
  return {
    exact: ui.exact.checked, interpolation: ui.interpolation.value, ramping: true,
    separation: stereo === 'design' ? 'design' : Number(stereo), repeat: ui.repeat.checked ? Infinity : 0,
  };
}

async function ensureNode() {
  if (node) return node;
  context = new AudioContext({ sampleRate: ContextRate });
  const made = await createPlayerNode(context, { wasmBytes: wasmBytes.slice(0) });
  made.connect(context.destination);
  made.onstate = showState;
  made.onended = () => setPlaying(false);
  await made.settings(currentSettings());
  node = made;
  return node;
}

function setPlaying(on) {
  playing = on;
  ui.play.textContent = on ? 'Pause' : 'Play';
}

function showState(s) {
  if (!seeking) {
    ui.seek.value = String(s.time);
    ui.time.textContent = formatTime(s.time);
  }
  ui.place.textContent = `order ${s.order}, row ${s.row}, speed ${s.speed}, tempo ${s.tempo}`;
  for (let i = 0; i < meterBars.length; ++i) meterBars[i].style.height = `${Math.round((s.levels[i] ?? 0) * 100)}%`;
}

function buildMeters(count) {
  ui.meters.replaceChildren();
  meterBars = [];
  muted = new Array(count).fill(false);
  for (let i = 0; i < count; ++i) {
    const meter = document.createElement('div');
    meter.className = 'meter';
    meter.title = `channel ${i + 1} (click to mute)`;
    const bar = document.createElement('div');
    bar.style.height = '0%';
    meter.append(bar);
    meter.addEventListener('click', async () => {
      muted[i] = !muted[i];
      meter.classList.toggle('muted', muted[i]);
      if (node) await node.mute(i, muted[i]);
    });
    ui.meters.append(meter);
    meterBars.push(bar);
  }
}

async function openFile(file) {
  if (!file || !inspector) return;
  const bytes = await file.arrayBuffer();
  try {
    inspector.load(bytes);
  } catch (e) {
    say(`Cannot play ${file.name}: ${e.message}.`, true);
    return;
  }
  const meta = inspector.metadata();
  try {
    const player = await ensureNode();
    await player.pause();
    await player.load(bytes);
    for (let i = 0; i < muted.length; ++i) if (muted[i]) await player.mute(i, false);
  } catch (e) {
    say(`Cannot play ${file.name}: ${e.message}.`, true);
    return;
  }
  duration = meta.duration;
  ui.song.hidden = false;
  ui.title.textContent = meta.title || file.name;
  ui.format.textContent = meta.format.toUpperCase();
  ui.channels.textContent = String(meta.channels);
  ui.duration.textContent = formatTime(duration);
  ui.time.textContent = formatTime(0);
  ui.place.textContent = '';
  ui.seek.max = String(duration ?? 0);
  ui.seek.value = '0';
  ui.seek.disabled = duration === null;
  ui.play.disabled = false;
  ui.message.textContent = [meta.message, ...meta.instruments.filter(Boolean), ...meta.samples.map((s) => s.name)]
    .filter((t) => t && t.trim()).join('\n');
  buildMeters(meta.channels);
  say(`${file.name}: ${meta.format.toUpperCase()}, ${meta.channels} channels, ${formatTime(duration)}.`);
  await togglePlay(true);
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
  // A seek restarts a song that had ended.
  if (playing) await node.play();
}

async function applySettings() {
  ui.interpolation.disabled = ui.exact.checked;
  ui.stereo.disabled = ui.exact.checked;
  if (node) await node.settings(currentSettings());
}

function wire() {
  ui.file.addEventListener('change', () => openFile(ui.file.files[0]));
  ui.drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    ui.drop.classList.add('over');
  });
  ui.drop.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
  ui.drop.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    openFile(e.dataTransfer.files[0]);
  });
  ui.play.addEventListener('click', () => togglePlay());
  ui.seek.addEventListener('input', () => {
    seeking = true;
    ui.time.textContent = formatTime(Number(ui.seek.value));
  });
  ui.seek.addEventListener('change', async () => {
    await seekTo(Number(ui.seek.value));
    seeking = false;
  });
  for (const control of [ui.interpolation, ui.stereo, ui.exact, ui.repeat]) control.addEventListener('change', applySettings);
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLSelectElement || (e.target instanceof HTMLInputElement && e.target.type !== 'range')) return;
    // A focused button takes space itself.
    if (e.target instanceof HTMLButtonElement && e.key === ' ') return;
    const now = Number(ui.seek.value);
    const actions = {
      ' ': () => togglePlay(), ArrowLeft: () => seekTo(now - SmallStep), ArrowRight: () => seekTo(now + SmallStep),
      ArrowUp: () => seekTo(now + LargeStep), ArrowDown: () => seekTo(now - LargeStep),
    };
    const action = actions[e.key];
    if (!action) return;
    e.preventDefault();
    action();
  });
}

async function start() {
  wire();
  try {
    wasmBytes = await ZqWasm.fetchBytes();
    inspector = new Player(await ZqWasm.load(wasmBytes.slice(0)));
  } catch (e) {
    say(`The player could not start: ${e.message}. Build it with "bash web/build.sh".`, true);
    return;
  }
  say('Ready: drop a module or choose a file.');
  document.body.dataset.ready = 'true';
}

start();
