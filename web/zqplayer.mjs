// zqplayer.mjs: the tracker-module player (MOD, S3M, XM, IT, VATM) for
// JavaScript, over the library's C API compiled to WebAssembly.
//
// The .wasm is a self-contained reactor; this module supplies its few
// imports itself, so one file works in a page, in an AudioWorklet and under
// node. Each Player owns one library handle on a shared instance; call
// destroy() when done with it.
//
//   const wasm = await ZqWasm.load();            // or ZqWasm.fromBytes(bytes)
//   const player = new Player(wasm);
//   player.load(arrayBuffer);                    // throws ZqError
//   const left = new Float32Array(4096), right = new Float32Array(4096);
//   const frames = player.renderPlanar(left, right);

// Where the library lies beside this module. Computed when asked: an
// AudioWorklet's scope may lack URL, and it gets the bytes handed in anyway.
const defaultWasmUrl = () => new URL('./build/zqplayer.wasm', import.meta.url);

// Error numbers the stubs answer with: WASI calls return them, the C
// runtime's system calls return them negated.
const WasiBadFileDescriptor = 8;
const NoSuchSystemCall = 52;

export const Interpolation = Object.freeze({ nearest: 0, linear: 1, cubic: 2, sinc: 3 });
export const SeparationDesign = -1;
export const RepeatForever = -1;
// The library's result values by name; a ZqError's `code` is the name
// (ErrorCodes.notAModule === 'notAModule'), its `errno` the number.
export const ErrorNumbers = Object.freeze({
  ok: 0, cannotRead: -1, notAModule: -2, damaged: -3, tooLarge: -4, outOfMemory: -5, invalidArgument: -6, noSong: -7,
});
export const ErrorCodes = Object.freeze(Object.fromEntries(Object.keys(ErrorNumbers).map((k) => [k, k])));
const errorName = (errno) => Object.keys(ErrorNumbers).find((k) => ErrorNumbers[k] === errno) ?? 'unknown';
const InterpolationNames = ['nearest', 'linear', 'cubic', 'sinc'];
// Bytes a formatted cell needs with its zero (the library's
// ZQP_CELL_TEXT_SIZE); the player's scratch space holds it.
const CellTextSize = 16;
const ScratchBytes = 32;
const LoopKinds = ['none', 'forward', 'pingpong'];

// An error of the library: `code` names it (ErrorCodes), `errno` is the
// library's result value, the message is the library's own English text.
export class ZqError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'ZqError';
    this.errno = typeof code === 'number' ? code : (ErrorNumbers[code] ?? null);
    this.code = typeof code === 'number' ? errorName(code) : code;
  }
}

// The bytes of a module from whatever a caller holds: an ArrayBuffer, a
// typed array or DataView, a Blob or File, a fetch Response, or a URL
// (fetched; relative to the page). A typed array is used as it stands
// (not copied); everything else gives fresh bytes.
export async function moduleBytes(source) {
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  if (typeof Blob !== 'undefined' && source instanceof Blob) return new Uint8Array(await source.arrayBuffer());
  if (typeof Response !== 'undefined' && source instanceof Response) {
    if (!source.ok) throw new Error(`cannot load ${source.url || 'the response'}: ${source.status} ${source.statusText}`);
    return new Uint8Array(await source.arrayBuffer());
  }
  if (source instanceof URL || typeof source === 'string') {
    const base = typeof location !== 'undefined' ? location.href : import.meta.url;
    const url = new URL(String(source), base);
    if (url.protocol === 'file:') {
      const { readFile } = await import('node:fs/promises');
      return new Uint8Array(await readFile(url));
    }
    return moduleBytes(await fetch(url));
  }
  throw new TypeError('a module is an ArrayBuffer, typed array, Blob, Response or URL');
}

// Texts from modules are bytes, usually Latin-1: one byte, one character.
function latin1(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return s;
}

// The C runtime gave up (abort): thrown out of the call that did it.
class ZqAbort extends Error {}

// One instance of the library: its memory and exported functions.
export class ZqWasm {
  // Compiles and instantiates the library from its bytes (synchronous, for
  // an AudioWorklet, which cannot wait for a fetch).
  static fromBytes(bytes) {
    return new ZqWasm(new WebAssembly.Module(bytes));
  }

  // Loads the library: from a WebAssembly.Module, bytes, a URL or path, or
  // by default build/zqplayer.wasm beside this module.
  static async load(source = defaultWasmUrl()) {
    if (source instanceof WebAssembly.Module) return new ZqWasm(source);
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return new ZqWasm(await WebAssembly.compile(source));
    return new ZqWasm(await WebAssembly.compile(await ZqWasm.fetchBytes(source)));
  }

  // The library's bytes from a URL (file: URLs and paths read from disk
  // under node, where fetch knows no files).
  static async fetchBytes(source = defaultWasmUrl()) {
    const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
    if (url.protocol === 'file:') {
      const { readFile } = await import('node:fs/promises');
      return readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`cannot load ${url}: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  }

  constructor(module) {
    this.module = module;
    this.broken = false;
    let memory = null;
    const view = () => new DataView(memory.buffer);
    const env = {
      // The library has no files, clock or console: these imports exist
      // only because the C runtime names them.
      emscripten_notify_memory_growth: () => {},
    };
    const wasi = {
      fd_write: (fd, iovs, count, written) => {
        // Nothing prints by design; count the bytes so a stray write ends.
        const v = view();
        let total = 0;
        for (let i = 0; i < count; ++i) total += v.getUint32(iovs + 8 * i + 4, true);
        v.setUint32(written, total, true);
        return 0;
      },
      fd_close: () => WasiBadFileDescriptor,
      fd_seek: () => WasiBadFileDescriptor,
      fd_read: () => WasiBadFileDescriptor,
      proc_exit: (status) => { throw new ZqAbort(`the player library stopped (${status})`); },
    };
    const imports = { env, wasi_snapshot_preview1: wasi };
    // Anything else the runtime may name answers "not supported".
    for (const imp of WebAssembly.Module.imports(module)) {
      if (imp.kind !== 'function') continue;
      const table = imports[imp.module] ?? (imports[imp.module] = {});
      if (!(imp.name in table))
        table[imp.name] = imp.module === 'env' ? () => -NoSuchSystemCall : () => NoSuchSystemCall;
    }
    this.instance = new WebAssembly.Instance(module, imports);
    this.exports = this.instance.exports;
    memory = this.exports.memory;
    this.memory = memory;
    if (this.exports._initialize) this.exports._initialize();
  }

  // A view of the library's memory (new after every growth).
  bytes(pointer, length) { return new Uint8Array(this.memory.buffer, pointer, length); }

  // The zero-terminated text at `pointer`, or with its length from a
  // size_t slot.
  text(pointer, lengthSlot = 0) {
    if (!pointer) return '';
    let length;
    if (lengthSlot) {
      length = new DataView(this.memory.buffer).getUint32(lengthSlot, true);
    } else {
      const all = new Uint8Array(this.memory.buffer);
      length = all.indexOf(0, pointer) - pointer;
    }
    return latin1(this.bytes(pointer, length).slice());
  }

  errorMessage(code) {
    return this.text(this.exports.zqp_error_message(typeof code === 'number' ? code : (ErrorNumbers[code] ?? 0)));
  }

  // A copy of the instance, to be brought back by restoring() in another
  // thread: the library keeps all its state in its memory, and the only
  // other mutable state, the stack pointer, is back at its start between
  // calls. Memory above the allocator's break holds nothing live (the
  // allocator clears what it hands out as zeroed), so the copy ends at the
  // break. `into` (an ArrayBuffer from an earlier snapshot) is reused when
  // it is large enough. Returns { snapshot, length }.
  snapshot(into = null) {
    const length = this.exports.sbrk ? this.exports.sbrk(0) >>> 0 : this.memory.buffer.byteLength;
    const snapshot = into && into.byteLength >= length ? into : new ArrayBuffer(length);
    new Uint8Array(snapshot, 0, length).set(new Uint8Array(this.memory.buffer, 0, length));
    return { snapshot, length };
  }

  // `target` (an instance of `module` that is not in use, or a new one)
  // made to hold what snapshot() copied. The copy may be spread over
  // several calls of the returned step(bytes) so that no single one takes
  // long; step() answers true once the instance is complete (then
  // `instance` is ready). Reusing an instance allocates nothing.
  static restoring(module, { snapshot, length = snapshot.byteLength }, target = null) {
    const wasm = target ?? new ZqWasm(module);
    const pageBytes = 65536;
    const missing = Math.ceil((length - wasm.memory.buffer.byteLength) / pageBytes);
    if (missing > 0) wasm.memory.grow(missing);
    const source = new Uint8Array(snapshot, 0, length);
    const into = new Uint8Array(wasm.memory.buffer);
    let done = 0;
    return {
      instance: wasm,
      step(bytes = length) {
        const end = Math.min(length, done + bytes);
        into.set(source.subarray(done, end), done);
        done = end;
        return done === length;
      },
    };
  }
  get version() { return this.text(this.exports.zqp_version_string()); }

  malloc(size) {
    const p = this.exports.malloc(Math.max(1, size));
    if (!p) throw new ZqError(ErrorCodes.outOfMemory, this.errorMessage(ErrorCodes.outOfMemory));
    return p;
  }
  free(pointer) { if (pointer) this.exports.free(pointer); }
}

// One song: a library handle with its settings.
export class Player {
  // A new handle, or (from adopt()) one that already lives in `wasm`.
  constructor(wasm, existing = null) {
    this.wasm = wasm;
    this.x = wasm.exports;
    this.handle = existing ? existing.handle : this.x.zqp_create();
    if (!this.handle) throw new ZqError(ErrorCodes.outOfMemory, wasm.errorMessage(ErrorCodes.outOfMemory));
    this.channels = existing?.channels ?? 2;
    this.rate = existing?.rate ?? 44100;
    // Scratch space in the library's memory: the render block and the
    // out-parameters of the state queries. An adopted handle brings its
    // own along, so that adopting allocates nothing.
    this.scratch = existing ? existing.scratch : wasm.malloc(ScratchBytes);
    this.block = existing?.block ?? 0;
    this.blockFrames = existing?.blockFrames ?? 0;
  }

  // What another thread needs to go on with this player in a copy of its
  // instance (see ZqWasm.snapshot): plain numbers, sent with the snapshot.
  get handover() {
    const { handle, channels, rate, scratch, block, blockFrames } = this;
    return { handle, channels, rate, scratch, block, blockFrames };
  }
  static adopt(wasm, handover) { return new Player(wasm, handover); }

  // Frees the handle; the object is unusable afterwards.
  destroy() {
    if (!this.handle) return;
    this.x.zqp_destroy(this.handle);
    this.wasm.free(this.scratch);
    this.wasm.free(this.block);
    this.handle = 0;
  }

  check(result) {
    if (result < 0) throw new ZqError(result, this.wasm.errorMessage(result));
    return result;
  }

  // Runs a call that may allocate. This build cannot catch C++ exceptions,
  // so where the native library reports an exhausted allocator the
  // WebAssembly one aborts; that is reported the same way, and the instance
  // is marked as no longer trustworthy (the handle may be half-built).
  allocating(call) {
    try {
      return call();
    } catch (e) {
      if (!(e instanceof WebAssembly.RuntimeError || e instanceof ZqAbort)) throw e;
      this.wasm.broken = true;
      throw new ZqError(ErrorCodes.outOfMemory, `${this.wasm.errorMessage(ErrorCodes.outOfMemory)} (${e.message}); ` +
        'make a new ZqWasm');
    }
  }

  // Loads a module from an ArrayBuffer or typed array (moduleBytes() gets
  // them from a Blob, Response or URL); the player keeps its own copy.
  // Throws ZqError with the library's message on failure, after which the
  // player holds no song and renders nothing.
  load(data) {
    if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data))
      throw new TypeError('Player.load takes an ArrayBuffer or typed array (see moduleBytes)');
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
      : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    const p = this.wasm.malloc(bytes.length);
    try {
      this.wasm.bytes(p, bytes.length).set(bytes);
      this.check(this.allocating(() => this.x.zqp_load_memory(this.handle, p, bytes.length)));
    } finally {
      this.wasm.free(p);
    }
  }

  get hasSong() { return this.x.zqp_has_song(this.handle) === 1; }

  // ---- Settings ----

  // Output rate in frames per second (8000..65535) and channels (1 or 2).
  setOutput(rate, channels = 2) {
    this.check(this.allocating(() => this.x.zqp_set_output(this.handle, rate, channels)));
    this.rate = rate;
    this.channels = channels;
  }
  // 'nearest', 'linear', 'cubic', 'sinc' or 0..3.
  setInterpolation(mode) {
    const value = typeof mode === 'string' ? (Interpolation[mode] ?? -1) : mode;
    this.check(this.x.zqp_set_interpolation(this.handle, value));
  }
  setRamping(on) { this.check(this.x.zqp_set_ramping(this.handle, on ? 1 : 0)); }
  // Stereo separation in percent (0..200) or 'design' (SeparationDesign).
  setSeparation(percent) {
    this.check(this.x.zqp_set_separation(this.handle, percent === 'design' ? SeparationDesign : percent));
  }
  // Exact: nearest-frame mixing as the intro plays it, 44,100 Hz stereo,
  // no ramps, the intro's panning.
  setExact() {
    this.check(this.allocating(() => this.x.zqp_set_exact(this.handle)));
    this.rate = 44100;
    this.channels = 2;
  }
  // Repeats after the first pass: 0 once, N more times, Infinity (or
  // RepeatForever) for ever.
  setRepeat(count) {
    this.check(this.x.zqp_set_repeat(this.handle, count === Infinity ? RepeatForever : count));
  }

  // The settings as the library holds them.
  get settings() {
    const x = this.x, h = this.handle;
    // Separation and repeat answer -1 for the intro's rule and for ever;
    // their only error is a bad handle.
    const separation = x.zqp_separation(h);
    const repeat = x.zqp_repeat(h);
    if (separation === ErrorNumbers.invalidArgument || repeat === ErrorNumbers.invalidArgument) this.check(ErrorNumbers.invalidArgument);
    return {
      rate: this.check(x.zqp_output_rate(h)), channels: this.check(x.zqp_output_channels(h)),
      interpolation: InterpolationNames[this.check(x.zqp_interpolation(h))], ramping: this.check(x.zqp_ramping(h)) === 1,
      separation: separation === SeparationDesign ? 'design' : separation, exact: this.check(x.zqp_exact(h)) === 1,
      repeat: repeat === RepeatForever ? Infinity : repeat,
    };
  }

  // ---- Game controls (kept across loads; cheap enough for the audio thread) ----

  // Master gain in decibels, -Infinity (silence) .. +12.
  setGain(decibels) { this.check(this.x.zqp_set_gain(this.handle, decibels)); }
  get gain() { return this.x.zqp_gain(this.handle); }
  // 0.25 .. 4: the tempo without the pitch, and the pitch without the tempo.
  setTempoFactor(factor) { this.check(this.x.zqp_set_tempo_factor(this.handle, factor)); }
  get tempoFactor() { return this.x.zqp_tempo_factor(this.handle); }
  setPitchFactor(factor) { this.check(this.x.zqp_set_pitch_factor(this.handle, factor)); }
  get pitchFactor() { return this.x.zqp_pitch_factor(this.handle); }
  // Goes on at order position `order` where the current pattern ends (-1
  // cancels), so music follows a game without a cut.
  queueOrder(order) { this.check(this.x.zqp_queue_order(this.handle, order)); }
  // The queued order, -1 for none.
  get queuedOrder() {
    const order = this.x.zqp_queued_order(this.handle);
    return order < -1 ? this.check(order) : order;
  }

  // ---- Rendering ----

  ensureBlock(frames) {
    if (frames <= this.blockFrames) return;
    this.wasm.free(this.block);
    this.block = 0;
    this.blockFrames = 0;
    this.block = this.wasm.malloc(frames * 2 * 4);
    this.blockFrames = frames;
  }

  // Renders interleaved float samples (-1..1, the 16-bit values / 32768)
  // into `out`, whose length is frames × channels. Returns the frames
  // written: fewer only at the end of the song, 0 after it.
  render(out) {
    const frames = Math.floor(out.length / this.channels);
    this.ensureBlock(frames);
    const got = this.check(this.x.zqp_render_float(this.handle, this.block, frames));
    out.set(new Float32Array(this.wasm.memory.buffer, this.block, got * this.channels));
    return got;
  }

  // As render(), with signed 16-bit samples.
  renderS16(out) {
    const frames = Math.floor(out.length / this.channels);
    this.ensureBlock(frames);
    const got = this.check(this.x.zqp_render_s16(this.handle, this.block, frames));
    out.set(new Int16Array(this.wasm.memory.buffer, this.block, got * this.channels));
    return got;
  }

  // Renders into separate channel arrays (as Web Audio wants them): frames
  // = left.length; in mono only `left` is written. Frames past the end of
  // the song are set to silence. Returns the frames the song gave.
  renderPlanar(left, right) {
    const frames = left.length;
    this.ensureBlock(frames);
    const got = this.check(this.x.zqp_render_float(this.handle, this.block, frames));
    const f = new Float32Array(this.wasm.memory.buffer, this.block, got * this.channels);
    if (this.channels === 2) {
      for (let i = 0, j = 0; i < got; ++i, j += 2) {
        left[i] = f[j];
        if (right) right[i] = f[j + 1];
      }
    } else {
      left.set(f);
      if (right) right.set(f);
    }
    left.fill(0, got);
    if (right) right.fill(0, got);
    return got;
  }

  // ---- Time and position ----

  // Seconds of one pass of the song, or null when unknown (over 30 minutes
  // or no song).
  get duration() {
    const d = this.allocating(() => this.x.zqp_duration(this.handle));
    return d < 0 ? null : d;
  }
  // Seconds rendered since the start.
  get time() { return this.x.zqp_time(this.handle); }
  // The sequencer's place at the last frame handed out (the next one after a seek).
  get position() {
    const h = this.handle;
    return {
      time: this.x.zqp_time(h), order: this.x.zqp_order(h), pattern: this.x.zqp_pattern(h),
      row: this.x.zqp_row(h), speed: this.x.zqp_speed(h), tempo: this.x.zqp_tempo(h),
    };
  }
  // Seeks to `seconds`, exact to the frame.
  seek(seconds) { this.check(this.allocating(() => this.x.zqp_seek(this.handle, seconds))); }
  // Seeks to the first time the song plays `row` of order position `order`.
  seekOrder(order, row = 0) { this.check(this.allocating(() => this.x.zqp_seek_order(this.handle, order, row))); }

  // ---- Metadata ----

  textOf(fn, ...args) {
    return this.wasm.text(fn(this.handle, ...args, this.scratch), this.scratch);
  }
  get format() { return this.wasm.text(this.x.zqp_format(this.handle)); }
  get title() { return this.textOf(this.x.zqp_title); }
  get message() { return this.textOf(this.x.zqp_message); }
  get channelCount() { return this.x.zqp_channel_count(this.handle); }

  sampleInfo(slot) {
    const s = this.scratch;
    this.check(this.x.zqp_sample_info(this.handle, slot, s, s + 4, s + 8, s + 12, s + 16, s + 20));
    const v = new DataView(this.wasm.memory.buffer);
    const info = {
      name: '', length: v.getInt32(s, true), loopStart: v.getInt32(s + 4, true), loopEnd: v.getInt32(s + 8, true),
      loop: LoopKinds[v.getInt32(s + 12, true)] ?? 'none', bits: v.getInt32(s + 16, true),
      compressed: v.getInt32(s + 20, true) === 1,
    };
    // The name's length goes through the same scratch slots, so it comes last.
    info.name = this.textOf(this.x.zqp_sample_name, slot);
    return info;
  }

  // Everything known about the song, as one plain object.
  metadata() {
    const x = this.x, h = this.handle;
    const orders = [];
    for (let i = 0; i < x.zqp_order_count(h); ++i) orders.push(x.zqp_order_pattern(h, i));
    const samples = [];
    for (let i = 0; i < x.zqp_sample_slots(h); ++i) samples.push(this.sampleInfo(i));
    const instruments = [];
    for (let i = 0; i < x.zqp_instrument_slots(h); ++i)
      instruments.push(x.zqp_instrument_present(h, i) ? this.textOf(x.zqp_instrument_name, i) : null);
    return {
      format: this.format, title: this.title, message: this.message, duration: this.duration,
      channels: x.zqp_channel_count(h), orders, patterns: x.zqp_pattern_count(h),
      sampleCount: x.zqp_sample_count(h), instrumentCount: x.zqp_instrument_count(h), samples, instruments,
      speed: x.zqp_initial_speed(h), tempo: x.zqp_initial_tempo(h), globalVolume: x.zqp_initial_global_volume(h),
      mixingVolume: x.zqp_mixing_volume(h), linearSlides: x.zqp_linear_slides(h) === 1,
      subsongs: Array.from({ length: this.subsongCount }, (_, i) => this.subsongInfo(i)),
    };
  }

  // ---- Sub-songs ----

  // How many songs the module holds (1 for most; games keep several).
  get subsongCount() { return this.x.zqp_has_song(this.handle) ? this.check(this.x.zqp_subsong_count(this.handle)) : 0; }
  get subsong() { return this.check(this.x.zqp_subsong(this.handle)); }
  // { firstOrder, duration (seconds, null when unknown), speed, tempo }
  subsongInfo(subsong) {
    const s = this.scratch;
    this.check(this.x.zqp_subsong_info(this.handle, subsong, s, s + 8, s + 16, s + 20));
    const v = new DataView(this.wasm.memory.buffer);
    const duration = v.getFloat64(s + 8, true);
    return { firstOrder: v.getInt32(s, true), duration: duration < 0 ? null : duration,
      speed: v.getInt32(s + 16, true), tempo: v.getInt32(s + 20, true) };
  }
  // Selects a sub-song and goes to its start; duration, time and seeks then
  // refer to it.
  selectSubsong(subsong) { this.check(this.x.zqp_select_subsong(this.handle, subsong)); }

  // ---- Pattern data ----

  // Rows of a pattern (0 for one the song lacks).
  patternRows(pattern) { return this.x.zqp_pattern_rows(this.handle, pattern); }

  // One cell as the song holds it: { note (1..120; 0 none; 252 off, 254
  // cut), instrument, volume (the volume-column byte), effect (the library's
  // numbering: 1..26 the letters A..Z, 27..32 MOD/XM commands), parameter }.
  patternCell(pattern, row, channel, into = {}) {
    const s = this.scratch;
    this.check(this.x.zqp_pattern_cell(this.handle, pattern, row, channel, s, s + 4, s + 8, s + 12, s + 16));
    const v = new DataView(this.wasm.memory.buffer);
    into.note = v.getInt32(s, true);
    into.instrument = v.getInt32(s + 4, true);
    into.volume = v.getInt32(s + 8, true);
    into.effect = v.getInt32(s + 12, true);
    into.parameter = v.getInt32(s + 16, true);
    return into;
  }

  // The cell as the song's own tracker writes it ("C-4 01 40 F06" in an XM,
  // "C-5 01 v64 A06" in an IT, ...); every cell of a song has one width.
  formatCell(pattern, row, channel) {
    const length = this.check(this.x.zqp_format_cell(this.handle, pattern, row, channel, this.scratch, CellTextSize));
    return this.wasm.text(this.scratch, 0).slice(0, length);
  }

  // ---- Live state and channel control ----

  // What pattern channel `channel` plays now: { sounding, note (1..120, 0
  // none), instrument (0 none), volume (0..1) }. Pass `into` to reuse an
  // object (nothing is allocated then).
  channelState(channel, into = {}) {
    const s = this.scratch;
    this.check(this.x.zqp_channel_state(this.handle, channel, s, s + 4, s + 8, s + 12));
    const v = new DataView(this.wasm.memory.buffer);
    into.sounding = v.getInt32(s, true) === 1;
    into.note = v.getInt32(s + 4, true);
    into.instrument = v.getInt32(s + 8, true);
    into.volume = v.getFloat32(s + 12, true);
    return into;
  }
  // Mutes or unmutes a pattern channel (its timing goes on).
  mute(channel, muted = true) { this.check(this.x.zqp_mute(this.handle, channel, muted ? 1 : 0)); }
  muted(channel) { return this.check(this.x.zqp_muted(this.handle, channel)) === 1; }
}

export { InterpolationNames };
