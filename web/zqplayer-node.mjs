// zqplayer-node.mjs: a module player as a Web Audio node.
//
//   const context = new AudioContext({ sampleRate: 44100 });
//   const node = await PlayerNode.create(context);
//   node.connect(context.destination);
//   node.addEventListener('state', (e) => show(e.detail));
//   await node.load(file);          // rejects with ZqError; node.metadata then
//   await node.play();
//
// The audio thread (zqplayer-worklet.mjs) only renders. Loading, the song
// map, seeks and output changes run here, in the node's own copy of the
// library, and the result is handed over as a snapshot of that instance:
// so a module is read once, and nothing long ever runs where the sound is
// made. Events: 'state' (detail: the position and the channels' levels,
// about 40 times a second while a song is loaded), 'ended', 'error'
// (detail: the Error, for failures no promise reports).
import { ErrorCodes, Player, ZqError, ZqWasm, moduleBytes } from './zqplayer.mjs';

const ProcessorName = 'zqplayer';
const Defaults = Object.freeze({ exact: false, interpolation: 'sinc', ramping: true, separation: 100, repeat: 0 });

const defaultWasmUrl = () => new URL('./build/zqplayer.wasm', import.meta.url);
const workletUrl = () => new URL('./zqplayer-worklet.mjs', import.meta.url);

// The contexts whose worklet already knows the processor.
const registered = new WeakMap();

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  return WebAssembly.compile(await ZqWasm.fetchBytes(source ?? defaultWasmUrl()));
}

export class PlayerNode extends AudioWorkletNode {
  // Makes a node on `context` (an AudioContext or OfflineAudioContext).
  // `wasm`: the library as a URL, bytes or WebAssembly.Module (default
  // build/zqplayer.wasm beside this module).
  static async create(context, { wasm = null } = {}) {
    let ready = registered.get(context);
    if (!ready) {
      ready = context.audioWorklet.addModule(workletUrl());
      registered.set(context, ready);
    }
    const [module] = await Promise.all([compile(wasm), ready]);
    return new PlayerNode(context, module);
  }

  constructor(context, module) {
    super(context, ProcessorName, {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { module },
    });
    this.loader = new Player(new ZqWasm(module));
    this.loader.setOutput(context.sampleRate, 2);
    this.loaderExact = false;
    this.bytes = null;          // the current song's module, to restore it after a failed load
    this.metadata = null;       // everything about the current song (Player.metadata())
    this.state = null;          // the last state report
    this.mutedChannels = [];
    this.current = { ...Defaults };
    this.pending = new Map();
    this.nextId = 1;
    this.queue = Promise.resolve();   // handovers, one at a time
    this.seekTarget = null;
    this.spareSnapshot = null;   // a snapshot buffer the audio thread gave back
    this.port.onmessage = (event) => this.onMessage(event.data);
    this.addEventListener('processorerror', () => this.fail(new Error('the audio thread stopped')));
  }

  fail(error) { this.dispatchEvent(new CustomEvent('error', { detail: error })); }

  onMessage(m) {
    if (m.type === 'state') {
      this.state = m;
      this.dispatchEvent(new CustomEvent('state', { detail: m }));
      return;
    }
    if (m.type === 'ended') {
      this.dispatchEvent(new Event('ended'));
      return;
    }
    if (m.type === 'returned') {
      this.spareSnapshot = m.snapshot;
      return;
    }
    const waiting = this.pending.get(m.id);
    if (!waiting) {
      if (m.type === 'error') this.fail(new Error(m.message));
      return;
    }
    this.pending.delete(m.id);
    if (m.type === 'error') waiting.reject(m.code !== null ? new ZqError(m.code, m.message) : new Error(m.message));
    else waiting.resolve(m);
  }

  request(type, fields = {}, transfer = []) {
    if (!this.loader) return Promise.reject(new Error('the player node was destroyed'));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.port.postMessage({ id, type, ...fields }, transfer);
    });
  }

  // Hands the loader's instance over to the audio thread (in the order
  // asked; `playing` undefined keeps playing or paused as it was).
  handOver(playing = undefined) {
    const song = this.loader.hasSong;
    const { snapshot, length } = song ? this.loader.wasm.snapshot(this.spareSnapshot) : { snapshot: null, length: 0 };
    this.spareSnapshot = null;
    const handover = { ...this.loader.handover, duration: this.metadata?.duration ?? null };
    return this.request('adopt', { snapshot, length, handover, song, playing },
      snapshot ? [snapshot] : []);
  }

  serially(work) {
    const run = this.queue.then(work, work);
    this.queue = run.catch(() => {});
    return run;
  }

  // Loads a module from an ArrayBuffer, typed array, Blob or File,
  // Response or URL, and stops at its start. Resolves to the metadata;
  // rejects with ZqError (the song that was loaded stays, playing on).
  async load(source) {
    const bytes = Uint8Array.from(await moduleBytes(source));
    return this.serially(async () => {
      try {
        this.loader.load(bytes);
      } catch (e) {
        if (this.bytes) this.loader.load(this.bytes);
        throw e;
      }
      this.bytes = bytes;
      this.metadata = { ...this.loader.metadata(), subsong: 0 };
      this.mutedChannels = new Array(this.metadata.channels).fill(false);
      this.state = null;
      this.applyToLoader();
      await this.handOver(false);
      return this.metadata;
    });
  }

  // The settings as the loader holds them (exact and the rate first: both
  // restart the mixing).
  applyToLoader() {
    const p = this.loader, s = this.current;
    if (s.exact) {
      p.setExact();
    } else {
      if (p.rate !== this.context.sampleRate || this.loaderExact) p.setOutput(this.context.sampleRate, 2);
      p.setInterpolation(s.interpolation);
      p.setRamping(s.ramping);
      p.setSeparation(s.separation);
    }
    this.loaderExact = s.exact;
    p.setRepeat(s.repeat);
  }

  play() {
    // After the end, play starts the song again.
    if (this.state?.ended) return this.seek(0).then(() => this.request('play'));
    return this.request('play');
  }
  pause() { return this.request('pause'); }

  // Seeks to `seconds`, exact to the frame. Seeks asked faster than they
  // are handed over are joined: only the newest is made.
  seek(seconds) { return this.seekBy(() => this.loader.seek(seconds), seconds); }
  // Seeks to the first time the song plays `row` of order position `order`.
  seekOrder(order, row = 0) { return this.seekBy(() => this.loader.seekOrder(order, row), null); }

  seekBy(move, seconds) {
    const ticket = (this.seekTicket = (this.seekTicket ?? 0) + 1);
    this.seekTarget = seconds;
    return this.serially(async () => {
      if (ticket !== this.seekTicket || !this.loader.hasSong) return;
      try {
        move();
        await this.handOver();
      } finally {
        // Reports from before the handover would put the clock back.
        if (ticket === this.seekTicket) this.seekTarget = null;
      }
    });
  }

  // Plays sub-song `subsong` of the module from its start (see
  // metadata.subsongs); the duration and seeks then refer to it.
  selectSubsong(subsong) {
    return this.serially(async () => {
      this.loader.selectSubsong(subsong);
      this.metadata = { ...this.metadata, duration: this.loader.duration, subsong };
      await this.handOver();
      return this.metadata;
    });
  }
  get subsong() { return this.metadata?.subsong ?? 0; }

  // Merges `changes` ({ exact, interpolation ('nearest'..'sinc'), ramping,
  // separation (0..200 or 'design'), repeat (0, N or Infinity) }) into the
  // settings; resolves to all of them.
  settings(changes = {}) {
    const before = this.current;
    const next = { ...before, ...changes };
    this.current = next;
    return this.serially(async () => {
      if (next.exact !== before.exact && this.loader.hasSong) {
        // The mixing restarts: do it here, at the place the song has reached.
        this.applyToLoader();
        this.loader.seek(this.time);
        await this.handOver();
      } else {
        this.applyToLoader();
      }
      await this.request('settings', { settings: next });
      return { ...next };
    });
  }
  get currentSettings() { return { ...this.current }; }

  // Game controls, at once where the sound is made and in the node's copy
  // (so later loads and seeks keep them): gain in decibels, tempo and pitch
  // factors (0.25..4), and an order to go on at where the pattern ends.
  setGain(decibels) { return this.control('setGain', decibels); }
  setTempoFactor(factor) { return this.control('setTempoFactor', factor); }
  setPitchFactor(factor) { return this.control('setPitchFactor', factor); }
  queueOrder(order) { return this.request('control', { name: 'queueOrder', value: order }); }

  control(name, value) {
    try {
      this.loader[name](value);
    } catch (e) {
      return Promise.reject(e);
    }
    return this.request('control', { name, value });
  }

  // The output's loudness, 0..1 (on top of the song's own volume).
  setVolume(gain) { return this.request('gain', { gain: Math.min(1, Math.max(0, Number(gain) || 0)) }); }

  mute(channel, muted = true) {
    this.loader.mute(channel, muted);
    this.mutedChannels[channel] = muted;
    return this.request('mute', { channel, muted });
  }
  muted(channel) { return !!this.mutedChannels[channel]; }
  // Only `channel` sounds (null: all do).
  async solo(channel) {
    const count = this.metadata?.channels ?? 0;
    for (let i = 0; i < count; ++i) {
      const mute = channel !== null && i !== channel;
      if (mute !== this.muted(i)) await this.mute(i, mute);
    }
  }

  // ---- What the audio thread reported last ----
  get time() { return this.seekTarget ?? this.state?.time ?? 0; }
  get position() { return this.state; }
  get duration() { return this.metadata?.duration ?? null; }
  get playing() { return !!this.state?.playing; }
  // { sounding, level (0..1), muted } of pattern channel `channel`.
  channelState(channel) {
    const level = this.state?.levels?.[channel] ?? 0;
    return { sounding: level > 0, level, muted: this.muted(channel) };
  }

  // The song's pattern data and notation, read from the loader's copy.
  get player() { return this.loader; }

  // Stops, disconnects and frees both copies of the library; the node is
  // unusable afterwards.
  destroy() {
    if (!this.loader) return;
    this.port.postMessage({ id: 0, type: 'adopt', song: false, snapshot: null, handover: null, playing: false });
    this.disconnect();
    this.port.onmessage = null;
    for (const waiting of this.pending.values()) waiting.reject(new Error('the player node was destroyed'));
    this.pending.clear();
    this.loader.destroy();
    this.loader = null;
  }
}

// As PlayerNode.create(context, { wasm: wasmBytes }).
export function createPlayerNode(context, { wasmBytes = null, wasm = wasmBytes } = {}) {
  return PlayerNode.create(context, { wasm });
}

export { ErrorCodes, ZqError };
