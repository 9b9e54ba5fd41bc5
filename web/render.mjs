#!/usr/bin/env node
// render.mjs: renders a module to a 16-bit stereo WAV file through the
// WebAssembly build, with the options of `zqplay render` that apply, so the
// web build can be checked against the native one and used where there is
// no native build.
//
//   node web/render.mjs FILE OUT.wav [--seconds S] [--loops N] [--exact]
//        [--interpolation nearest|linear|cubic|sinc] [--ramping on|off]
//        [--separation PERCENT] [--rate HZ] [-v]
//
// Under node 20 the .wasm is read from disk, so no flag is needed.
import { readFile, writeFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { Player, ZqWasm, ZqError, Interpolation, RepeatForever } from './zqplayer.mjs';

const MaxPassSeconds = 1800;
const MaxLoops = 1000;
const FramesPerCall = 4096;
const OutputChannels = 2;
const ExitFailure = 1;
const ExitUsage = 2;

const Usage = `usage: node render.mjs FILE OUT.wav [--seconds S] [--loops N] [-v] [settings]

Renders FILE to a 16-bit stereo WAV file through the WebAssembly player.

  --seconds S        render exactly S seconds (a decimal number, at most 1800)
  --loops N          without --seconds: go on through N more loops of the song
                     (default 0: stop where the song first comes back to an
                     order it already played; never more than 30 minutes)
  -v, --verbose      say what was written
  --interpolation nearest|linear|cubic|sinc
                     how samples are resampled (default sinc)
  --ramping on|off   short volume ramps against clicks (default on)
  --separation PERCENT
                     stereo width, 0 (mono) to 200 (default 100)
  --rate HZ          output rate, 8000 to 65535 (default 44100)
  --exact            nearest-frame mixing as the intro plays it, bit for bit: 44,100 Hz,
                     nearest frame, no ramps, only VATM songs panned
Options also take the form --option=value.
Exit status: 0 written, 1 FILE cannot be read or loaded or OUT cannot be
written, 2 wrong usage.
`;

class UsageError extends Error {}

function wholeNumber(text, max, what) {
  if (!/^[0-9]+$/.test(text ?? '') || Number(text) > max) throw new UsageError(what);
  return Number(text);
}

export function parseArguments(argv) {
  const o = { files: [], seconds: null, loops: 0, verbose: false, exact: false,
    interpolation: 'sinc', ramping: true, separation: 100, rate: 44100 };
  for (let i = 0; i < argv.length; ++i) {
    let arg = argv[i];
    let inline = null;
    if (arg.startsWith('--') && arg.includes('=')) [arg, inline] = [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)];
    const value = () => inline ?? argv[++i];
    if (!arg.startsWith('-') || arg === '-') { o.files.push(arg); continue; }
    switch (arg) {
      case '-h': case '--help': o.help = true; break;
      case '-v': case '--verbose': o.verbose = true; break;
      case '--exact': o.exact = true; break;
      case '--seconds': {
        const v = value();
        const s = Number(v);
        if (!/^[0-9]*\.?[0-9]+$/.test(v ?? '') || !(s > 0) || s > MaxPassSeconds)
          throw new UsageError('--seconds needs a number of seconds above 0 and at most 1800');
        o.seconds = s;
        break;
      }
      case '--loops': o.loops = wholeNumber(value(), MaxLoops, '--loops needs a whole number from 0 to 1000'); break;
      case '--interpolation': {
        const v = value();
        if (!(v in Interpolation)) throw new UsageError('--interpolation needs nearest, linear, cubic or sinc');
        o.interpolation = v;
        break;
      }
      case '--ramping': {
        const v = value();
        if (v !== 'on' && v !== 'off') throw new UsageError('--ramping needs on or off');
        o.ramping = v === 'on';
        break;
      }
      case '--separation':
        o.separation = wholeNumber(value(), 200, '--separation needs a whole number of percent from 0 to 200');
        break;
      case '--rate': {
        const rate = wholeNumber(value(), 65535, '--rate needs a whole number of frames per second from 8000 to 65535');
        if (rate < 8000) throw new UsageError('--rate needs a whole number of frames per second from 8000 to 65535');
        o.rate = rate;
        break;
      }
      default: throw new UsageError(`unknown option '${argv[i]}'`);
    }
  }
  if (!o.help && o.files.length !== 2) throw new UsageError('give FILE and OUT.wav');
  return o;
}

// The 44-byte header of a 16-bit PCM WAV file.
export function wavHeader(rate, channels, dataBytes) {
  const h = new DataView(new ArrayBuffer(44));
  const tag = (at, s) => { for (let i = 0; i < 4; ++i) h.setUint8(at + i, s.charCodeAt(i)); };
  tag(0, 'RIFF'); h.setUint32(4, 36 + dataBytes, true); tag(8, 'WAVE'); tag(12, 'fmt ');
  h.setUint32(16, 16, true); h.setUint16(20, 1, true); h.setUint16(22, channels, true);
  h.setUint32(24, rate, true); h.setUint32(28, rate * channels * 2, true);
  h.setUint16(32, channels * 2, true); h.setUint16(34, 16, true);
  tag(36, 'data'); h.setUint32(40, dataBytes, true);
  return new Uint8Array(h.buffer);
}

export function applySettings(player, o) {
  if (o.exact) {
    player.setExact();
    return;
  }
  player.setOutput(o.rate, OutputChannels);
  player.setInterpolation(o.interpolation);
  player.setRamping(o.ramping);
  player.setSeparation(o.separation);
}

// Renders as `zqplay render` does: an exact number of frames with
// --seconds (the song repeating as needed), else to the song's end.
export function renderSong(player, o) {
  const rate = o.exact ? 44100 : o.rate;
  const cap = MaxPassSeconds * rate;
  const wanted = o.seconds !== null ? Math.round(o.seconds * rate) : cap;
  // In chunks: without --seconds the end is known only when it comes, and a
  // buffer for the 30-minute cap would be 300 MB.
  const chunks = [];
  let done = 0;
  while (done < wanted) {
    const ask = Math.min(FramesPerCall * 64, wanted - done);
    const chunk = new Int16Array(ask * OutputChannels);
    let filled = 0;
    while (filled < ask) {
      const got = player.renderS16(chunk.subarray(filled * OutputChannels, Math.min(ask, filled + FramesPerCall) * OutputChannels));
      if (got <= 0) break;
      filled += got;
    }
    chunks.push(chunk.subarray(0, filled * OutputChannels));
    done += filled;
    if (filled < ask) break;
  }
  const pcm = new Int16Array(done * OutputChannels);
  let at = 0;
  for (const c of chunks) {
    pcm.set(c, at);
    at += c.length;
  }
  return { rate, frames: done, pcm };
}

async function main(argv) {
  let o;
  try {
    o = parseArguments(argv);
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    process.stderr.write(`render.mjs: ${e.message}\n\n${Usage}`);
    return ExitUsage;
  }
  if (o.help) {
    process.stdout.write(Usage);
    return 0;
  }
  const [input, output] = o.files;
  let bytes;
  try {
    bytes = await readFile(input);
  } catch (e) {
    process.stderr.write(`render.mjs: cannot read ${input}: ${e.message}\n`);
    return ExitFailure;
  }
  const player = new Player(await ZqWasm.load());
  applySettings(player, o);
  player.setRepeat(o.seconds !== null ? RepeatForever : o.loops);
  try {
    player.load(bytes);
  } catch (e) {
    if (!(e instanceof ZqError)) throw e;
    process.stderr.write(`render.mjs: ${input}: ${e.message}\n`);
    return ExitFailure;
  }
  const { rate, frames, pcm } = renderSong(player, o);
  const data = new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
  if (new Uint16Array(new Uint8Array([1, 0]).buffer)[0] !== 1) {
    // WAV is little-endian; so are all hosts WebAssembly runs on today,
    // but swap rather than write a wrong file.
    for (let i = 0; i < data.length; i += 2) [data[i], data[i + 1]] = [data[i + 1], data[i]];
  }
  try {
    const file = new Uint8Array(44 + data.length);
    file.set(wavHeader(rate, OutputChannels, data.length));
    file.set(data, 44);
    await writeFile(output, file);
  } catch (e) {
    process.stderr.write(`render.mjs: cannot write ${output}: ${e.message}\n`);
    return ExitFailure;
  }
  if (o.verbose) process.stdout.write(`${input}: ${(frames / rate).toFixed(2)} s written to ${output}\n`);
  player.destroy();
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  process.exitCode = await main(process.argv.slice(2));
}
