// The WebAssembly build under node against the native one: the same bytes
// for every module, exact seeks and any block sizes, and the library's
// errors as exceptions (never a trap).
//
//   ZQPLAY=build/zqplay ZQ_CORPUS=../shared/corpus ZQ_WEB_FIXTURES=DIR node --test web/test/
//
// ZQ_WEB_FIXTURES is a folder of small modules written by the project's
// module writers (the corpus has no VATM file).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ErrorCodes, Player, ZqError, ZqWasm, moduleBytes } from '../zqplayer.mjs';
import { pathToFileURL } from 'node:url';
import { renderSong, wavHeader } from '../render.mjs';

const Here = fileURLToPath(new URL('.', import.meta.url));
const Root = resolve(Here, '../..');
const Zqplay = resolve(process.env.ZQPLAY ?? join(Root, 'build/zqplay'));
const Corpus = resolve(process.env.ZQ_CORPUS ?? join(Root, '../shared/corpus'));
const Fixtures = process.env.ZQ_WEB_FIXTURES ? resolve(process.env.ZQ_WEB_FIXTURES) : null;
const Seconds = 20;
const Rate = 44100;
const WavHeaderBytes = 44;
const Formats = ['mod', 's3m', 'xm', 'it', 'vatm'];

const wasm = await ZqWasm.load();
const work = mkdtempSync(join(tmpdir(), 'zq-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

function modules() {
  const files = [];
  for (const dir of [Corpus, Fixtures]) {
    if (!dir || !existsSync(dir)) continue;
    for (const sub of [dir, ...Formats.map((f) => join(dir, f))]) {
      if (!existsSync(sub)) continue;
      for (const name of readdirSync(sub).sort()) {
        const dot = name.lastIndexOf('.');
        const ext = name.slice(dot + 1).toLowerCase();
        if (dot > 0 && Formats.includes(ext) && statSync(join(sub, name)).isFile()) files.push({ path: join(sub, name), ext });
      }
    }
  }
  return files;
}

let nativeCount = 0;
function nativeRender(path, ...options) {
  const out = join(work, `native-${nativeCount++}.wav`);
  execFileSync(Zqplay, ['render', '-o', out, ...options, path]);
  const bytes = readFileSync(out);
  rmSync(out);
  return bytes;
}

function loaded(path, setup = (p) => p.setExact()) {
  const p = new Player(wasm);
  setup(p);
  p.setRepeat(Infinity);
  p.load(readFileSync(path));
  return p;
}

// The 16-bit samples of a native WAV render.
function samplesOf(wav) {
  return new Int16Array(wav.buffer.slice(wav.byteOffset + WavHeaderBytes, wav.byteOffset + wav.length));
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

const all = modules();

test('the corpus and the fixtures cover every format', () => {
  const seen = new Set(all.map((m) => m.ext));
  const missing = Formats.filter((f) => !seen.has(f));
  if (missing.length) console.log(`# no ${missing.join(', ')} module to compare`);
  assert.ok(seen.size >= 4, `modules found: ${[...seen].join(', ')}`);
});

test('exact mode: the first 20 s equal zqplay render --exact byte for byte', async (t) => {
  for (const m of all) {
    await t.test(m.path.slice(m.path.lastIndexOf('/') + 1), () => {
      const native = nativeRender(m.path, '--exact', '--seconds', String(Seconds));
      const p = loaded(m.path);
      const { rate, pcm } = renderSong(p, { exact: true, seconds: Seconds });
      p.destroy();
      const wav = Buffer.concat([Buffer.from(wavHeader(rate, 2, pcm.byteLength)), Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength)]);
      assert.equal(wav.length, native.length, 'length');
      const at = firstDifference(wav, native);
      assert.equal(at, -1, `first different byte at ${at}`);
    });
  }
});

// The settings beyond the design go through the same code with floating
// point per tick: one module per format with every interpolation.
test('other settings equal zqplay render', async (t) => {
  const byFormat = new Map();
  for (const m of all) if (!byFormat.has(m.ext)) byFormat.set(m.ext, m);
  const settings = [
    { args: [], setup: () => {} },
    { args: ['--interpolation', 'linear', '--ramping', 'off', '--separation', '50', '--rate', '48000'],
      setup: (p) => { p.setOutput(48000, 2); p.setInterpolation('linear'); p.setRamping(false); p.setSeparation(50); } },
    { args: ['--interpolation', 'cubic', '--separation', '200', '--rate', '22050'],
      setup: (p) => { p.setOutput(22050, 2); p.setInterpolation('cubic'); p.setSeparation(200); } },
  ];
  for (const m of byFormat.values()) {
    for (const s of settings) {
      await t.test(`${m.ext} ${s.args.join(' ') || 'defaults'}`, () => {
        const expected = samplesOf(nativeRender(m.path, '--seconds', '5', ...s.args));
        const p = loaded(m.path, s.setup);
        const got = new Int16Array(expected.length);
        assert.equal(p.renderS16(got), expected.length / 2);
        p.destroy();
        assert.equal(firstDifference(got, expected), -1);
      });
    }
  }
});

function pick(ext) {
  return all.find((m) => m.ext === ext && m.path.startsWith(Corpus)) ?? all.find((m) => m.ext === ext);
}

test('block sizes and exact seeks give the native samples', async (t) => {
  for (const ext of ['xm', 'it', 'mod', 's3m']) {
    const m = pick(ext);
    if (!m) continue;
    const reference = samplesOf(nativeRender(m.path, '--exact', '--seconds', String(Seconds)));
    await t.test(`${ext}: blocks of 1, 7, 128, 1000 and 100000 frames`, () => {
      const p = loaded(m.path);
      const out = new Int16Array(reference.length);
      const sizes = [1, 7, 128, 1000, 100000];
      let done = 0;
      for (let i = 0; done < out.length / 2; ++i) {
        const frames = Math.min(sizes[i % sizes.length], out.length / 2 - done);
        assert.equal(p.renderS16(out.subarray(done * 2, (done + frames) * 2)), frames);
        done += frames;
      }
      p.destroy();
      assert.equal(firstDifference(out, reference), -1);
    });
    await t.test(`${ext}: seeks forward and back land on the frame`, () => {
      const p = loaded(m.path);
      const block = new Int16Array(2 * 3000);
      for (const seconds of [12.5, 0.00002, 19.1, 3.3333, 0, 7.77]) {
        p.seek(seconds);
        const frame = Math.round(seconds * Rate);
        assert.equal(p.renderS16(block), 3000);
        assert.equal(firstDifference(block, reference.subarray(frame * 2, frame * 2 + block.length)), -1, `after seek(${seconds})`);
        assert.ok(Math.abs(p.time - (frame + 3000) / Rate) < 1e-9);
      }
      p.destroy();
    });
  }
});

test('the float render is the 16-bit render / 32768 before truncation, and planar matches interleaved', () => {
  const m = pick('xm');
  const a = loaded(m.path), b = loaded(m.path), c = loaded(m.path);
  const frames = 3 * Rate;
  const s16 = new Int16Array(2 * frames), f = new Float32Array(2 * frames);
  const left = new Float32Array(frames), right = new Float32Array(frames);
  a.renderS16(s16);
  b.render(f);
  c.renderPlanar(left, right);
  for (let i = 0; i < frames; ++i) {
    const clipped = s16[2 * i] === 32767 || s16[2 * i] === -32768;
    assert.ok(clipped ? Math.abs(f[2 * i] * 32768) >= 32767 : Math.abs(f[2 * i] * 32768 - s16[2 * i]) < 1.001);
    assert.equal(left[i], f[2 * i]);
    assert.equal(right[i], f[2 * i + 1]);
  }
  assert.ok(s16.some((v) => v !== 0), 'not silent');
  for (const p of [a, b, c]) p.destroy();
});

test('metadata and duration agree with zqplay info', () => {
  for (const ext of ['mod', 's3m', 'xm', 'it']) {
    const m = pick(ext);
    if (!m) continue;
    const info = JSON.parse(execFileSync(Zqplay, ['info', '--json', m.path], { encoding: 'latin1' }));
    // info states the default sound's duration (the trackers' timing), not the exact mode's.
    const p = loaded(m.path, () => {});
    const meta = p.metadata();
    assert.equal(meta.format, info.format);
    assert.equal(meta.title, info.title);
    assert.equal(meta.channels, info.channels);
    assert.deepEqual(meta.orders, info.order_list);
    assert.equal(meta.patterns, info.patterns);
    assert.equal(meta.speed, info.speed);
    assert.equal(meta.tempo, info.tempo);
    if (info.duration_seconds === null) assert.equal(meta.duration, null);
    else assert.ok(Math.abs(meta.duration - info.duration_seconds) < 0.001, `${meta.duration} vs ${info.duration_seconds}`);
    p.destroy();
  }
});

test('live state and mute', () => {
  const m = pick('mod');
  const p = loaded(m.path);
  const block = new Int16Array(2 * 44100);
  p.renderS16(block);
  const states = Array.from({ length: p.channelCount }, (_, i) => p.channelState(i));
  assert.ok(states.some((s) => s.sounding && s.note >= 1 && s.note <= 120 && s.volume > 0 && s.volume <= 1));
  const reused = {};
  assert.equal(p.channelState(0, reused), reused);
  assert.throws(() => p.channelState(p.channelCount), (e) => e instanceof ZqError && e.code === ErrorCodes.invalidArgument);

  // Every channel muted: silence, while the song's time goes on.
  const q = loaded(m.path);
  for (let i = 0; i < q.channelCount; ++i) q.mute(i);
  assert.equal(q.muted(0), true);
  q.renderS16(block);
  assert.ok(block.every((v) => v === 0));
  assert.equal(q.position.order, p.position.order);
  assert.equal(q.position.row, p.position.row);
  p.destroy();
  q.destroy();
});

test('repeat: once ends, N counts', () => {
  const m = all.find((x) => x.ext === 'vatm') ?? pick('mod');
  const p = new Player(wasm);
  p.setExact();
  p.load(readFileSync(m.path));
  const pass = Math.round(p.duration * Rate);
  const block = new Int16Array(2 * 4096);
  let frames = 0;
  for (let got; (got = p.renderS16(block)) > 0;) frames += got;
  p.setRepeat(2);
  p.seek(0);
  let twice = 0;
  for (let got; (got = p.renderS16(block)) > 0;) twice += got;
  p.destroy();
  assert.ok(Math.abs(frames - pass) <= 1, `${frames} frames, duration ${pass}`);
  assert.ok(twice > 2 * frames && twice <= 3 * frames + 3);
});

test('junk and broken input throw the library error and leave the player usable', () => {
  const good = readFileSync(pick('xm').path);
  const tooManyChannels = Uint8Array.from(good);
  tooManyChannels[68] = 200;  // the XM header's channel count, beyond any song
  const cases = [
    { name: 'empty', bytes: new Uint8Array(0), code: ErrorCodes.notAModule },
    { name: 'text', bytes: new TextEncoder().encode('this is not a module at all, just some words'), code: ErrorCodes.notAModule },
    { name: 'xm with 200 channels', bytes: tooManyChannels, code: ErrorCodes.damaged },
    { name: 'over 64 MiB', bytes: new Uint8Array(64 * 1024 * 1024 + 1), code: ErrorCodes.tooLarge },
  ];
  const p = new Player(wasm);
  for (const c of cases) {
    p.load(good);
    assert.throws(() => p.load(c.bytes), (e) => {
      assert.ok(e instanceof ZqError, `${c.name}: ${e}`);
      assert.equal(e.code, c.code, c.name);
      assert.equal(e.message, wasm.errorMessage(c.code));
      return true;
    });
    assert.equal(p.hasSong, false);
    assert.equal(p.renderS16(new Int16Array(64)), 0);
    assert.equal(p.duration, null);
  }
  assert.equal(wasm.errorMessage(ErrorCodes.notAModule), 'not a module');
  assert.throws(() => p.seek(1), (e) => e.code === ErrorCodes.noSong);
  assert.throws(() => p.setInterpolation('bilinear'), (e) => e.code === ErrorCodes.invalidArgument);
  assert.throws(() => p.setOutput(1000, 2), (e) => e.code === ErrorCodes.invalidArgument);
  // A file cut off inside its header is damaged, as natively.
  assert.throws(() => p.load(good.subarray(0, 400)), (e) => e.code === ErrorCodes.damaged);
  p.load(good);
  assert.equal(p.format, 'xm');
  p.destroy();
});

test('random bytes and damaged modules never trap', () => {
  // A fixed generator, so that a failure can be replayed.
  let seed = 12345;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
  const p = new Player(wasm);
  const block = new Int16Array(2 * 2048);
  const sources = all.filter((m) => m.path.startsWith(Corpus)).slice(0, 12).map((m) => readFileSync(m.path));
  for (let i = 0; i < 60; ++i) {
    const source = sources[i % sources.length];
    const bytes = Uint8Array.from(source.subarray(0, 4096 + (next() % Math.max(1, source.length - 4096))));
    for (let k = 0; k < 40; ++k) bytes[next() % bytes.length] = next() & 0xff;
    try {
      p.load(bytes);
      p.renderS16(block);
      p.seek(1.5);
      p.renderS16(block);
    } catch (e) {
      assert.ok(e instanceof ZqError, `case ${i}: ${e}`);
    }
  }
  p.destroy();
});

test('render.mjs writes the file zqplay writes', () => {
  const out = join(work, 'cli.wav');
  // To the song's end (a short fixture where there is one) and a fixed length.
  const short = all.find((m) => !m.path.startsWith(Corpus) && m.ext === 'mod') ?? pick('mod');
  const cases = [
    { path: pick('s3m').path, args: ['--exact', '--seconds', '3'] },
    { path: short.path, args: ['--loops', '1', '--interpolation', 'linear', '--separation=60'] },
  ];
  for (const c of cases) {
    execFileSync(process.execPath, [join(Root, 'web/render.mjs'), c.path, out, ...c.args]);
    assert.equal(Buffer.compare(readFileSync(out), nativeRender(c.path, ...c.args)), 0, c.args.join(' '));
  }
  let failed = null;
  try {
    execFileSync(process.execPath, [join(Root, 'web/render.mjs'), join(Root, 'README.md'), out], { stdio: 'pipe' });
  } catch (e) {
    failed = e;
  }
  assert.equal(failed?.status, 1);
  assert.match(failed.stderr.toString(), /README\.md: .+/);
});

// The page's node loads and seeks in one instance and hands a copy of it
// to the audio thread: the copy must play on exactly as the original would.
test('a player handed over as a snapshot plays on with the same samples', () => {
  // The second copy goes into the instance the first one played in, as the
  // audio thread reuses its instances.
  let spare = null;
  let buffer = null;
  for (const ext of ['xm', 'it', 'mod']) {
    const m = pick(ext);
    const original = loaded(m.path);
    original.seek(7.25);
    const snapshot = original.wasm.snapshot(buffer);
    if (buffer) assert.equal(snapshot.snapshot === buffer, buffer.byteLength >= snapshot.length, 'a large enough buffer is reused');
    const copy = ZqWasm.restoring(wasm.module, snapshot, spare);
    let steps = 1;
    while (!copy.step(256 * 1024)) ++steps;
    assert.ok(steps > 1, 'the copy is spread over several steps');
    const adopted = Player.adopt(copy.instance, original.handover);
    // The original is a player of a shared instance; the copy must not
    // depend on it once made.
    const expected = new Int16Array(2 * 44100);
    original.renderS16(expected);
    original.destroy();
    const got = new Int16Array(expected.length);
    assert.equal(adopted.renderS16(got), 44100);
    assert.equal(firstDifference(got, expected), -1, ext);
    assert.ok(Math.abs(adopted.time - 8.25) < 0.001);
    spare = copy.instance;
    buffer = snapshot.snapshot;
  }
});

test('moduleBytes takes every kind of source a caller holds', async () => {
  const path = pick('mod').path;
  const file = readFileSync(path);
  const padded = new Uint8Array(file.length + 8);
  padded.set(file, 4);
  const sources = [
    ['ArrayBuffer', file.buffer.slice(file.byteOffset, file.byteOffset + file.length)],
    ['typed array view', padded.subarray(4, 4 + file.length)],
    ['DataView', new DataView(padded.buffer, 4, file.length)],
    ['Blob', new Blob([file])],
    ['Response', new Response(file)],
    ['file URL', pathToFileURL(path)],
  ];
  for (const [name, source] of sources) {
    const bytes = await moduleBytes(source);
    assert.equal(Buffer.compare(Buffer.from(bytes), file), 0, name);
  }
  await assert.rejects(moduleBytes(new Response('gone', { status: 404 })), /404/);
  await assert.rejects(moduleBytes(42), TypeError);
  const p = new Player(wasm);
  assert.throws(() => p.load(new Blob([file])), TypeError);
  p.destroy();
});

// The pattern view's data: each format's cells in its tracker's notation,
// one width per song, with the fields the library stores.
test('pattern cells read and format in each tracker notation', () => {
  const shapes = {
    mod: /^(---|[A-G][-#][0-9]) [0-9A-F]{2} [0-9A-F?][0-9A-F]{2}$/,
    s3m: /^(\.\.\.|[A-G][-#][0-9]|\^\^\^|===|~~~) (\.\.|[0-9]{2}) (\.\.|[0-9]{2}) (\.\.\.|[A-Z?][0-9A-F]{2})$/,
    xm: /^(\.\.\.|[A-G][-#][0-9]|===|\^\^\^) (\.\.|[0-9A-F]{2}) (\.\.|[0-9A-F]{2}|[-+DUSVPLRM][0-9A-F]) (\.\.\.|[0-9A-Z?][0-9A-F]{2})$/,
    it: /^(\.\.\.|[A-G][-#][0-9]|===|\^\^\^|~~~) (\.\.|[0-9]{2}) (\.\.\.|[abcdefghpv][0-9]{2}) (\.\.\.|[A-Z?][0-9A-F]{2})$/,
  };
  for (const ext of Formats) {
    const m = pick(ext);
    if (!m) continue;
    const p = loaded(m.path);
    // VATM songs are written as the tracker whose rules they follow.
    const shape = shapes[ext] ?? new RegExp(Object.values(shapes).map((r) => `(${r.source})`).join('|'));
    const pattern = p.metadata().orders.find((o) => p.patternRows(o) > 0);
    let width = -1;
    for (let row = 0; row < p.patternRows(pattern); ++row) {
      for (let channel = 0; channel < p.channelCount; ++channel) {
        const text = p.formatCell(pattern, row, channel);
        assert.match(text, shape, `${ext} ${pattern}/${row}/${channel}`);
        if (width < 0) width = text.length;
        assert.equal(text.length, width);
        const cell = p.patternCell(pattern, row, channel);
        assert.ok(cell.effect >= 0 && cell.effect <= 32 && cell.parameter >= 0 && cell.parameter <= 255);
        assert.equal(cell.note === 0, /^(---|\.\.\.)/.test(text), `${ext} note ${cell.note} as ${text}`);
      }
    }
    assert.throws(() => p.formatCell(pattern, p.patternRows(pattern), 0), (e) => e.code === ErrorCodes.invalidArgument);
    assert.throws(() => p.patternCell(pattern, 0, p.channelCount), (e) => e.code === ErrorCodes.invalidArgument);
    p.destroy();
  }
});

test('sub-songs: each one selected plays from its first order for its own duration', () => {
  for (const m of all.filter((x) => x.path.startsWith(Corpus))) {
    const p = loaded(m.path);
    const meta = p.metadata();
    assert.equal(meta.subsongs.length, p.subsongCount);
    assert.ok(p.subsongCount >= 1, m.path);
    for (let i = 0; i < p.subsongCount; ++i) {
      p.selectSubsong(i);
      assert.equal(p.subsong, i);
      assert.equal(p.time, 0);
      assert.equal(p.position.order, meta.subsongs[i].firstOrder);
      assert.equal(p.duration, meta.subsongs[i].duration);
    }
    p.destroy();
  }
});

test('settings and game controls read back as set, and out-of-range values are refused', () => {
  const p = loaded(pick('xm').path, (q) => { q.setOutput(48000, 2); q.setInterpolation('cubic'); q.setSeparation(50); });
  assert.deepEqual(p.settings, { rate: 48000, channels: 2, interpolation: 'cubic', ramping: true, separation: 50,
    exact: false, repeat: Infinity });
  p.setSeparation('design');
  assert.equal(p.settings.separation, 'design');
  const controls = [
    { set: (v) => p.setGain(v), get: () => p.gain, good: [-6, 0, 12, -Infinity], bad: [13, NaN] },
    { set: (v) => p.setTempoFactor(v), get: () => p.tempoFactor, good: [0.25, 1.5, 4], bad: [0.2, 4.5] },
    { set: (v) => p.setPitchFactor(v), get: () => p.pitchFactor, good: [0.5, 2], bad: [0, 5] },
    { set: (v) => p.queueOrder(v), get: () => p.queuedOrder, good: [1, -1], bad: [p.metadata().orders.length, -2] },
  ];
  for (const c of controls) {
    for (const v of c.good) {
      c.set(v);
      assert.equal(c.get(), v);
    }
    for (const v of c.bad) assert.throws(() => c.set(v), (e) => e.code === ErrorCodes.invalidArgument, String(v));
  }
  p.destroy();
});
