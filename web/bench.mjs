#!/usr/bin/env node
// bench.mjs: how fast the WebAssembly build renders under node, in times
// real time of processor time, per module and over all of them (the first
// 60 s of each, in every playback mode; bench/mode_bench is the native twin).
//
//   node web/bench.mjs [FILE...]        default: every module of ../shared/corpus
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Player, ZqWasm } from './zqplayer.mjs';

const Seconds = 60;
const Rate = 44100;
const Block = 4096;

function corpusFiles() {
  const corpus = resolve(fileURLToPath(new URL('../../shared/corpus', import.meta.url)));
  const files = [];
  for (const dir of readdirSync(corpus)) {
    const sub = join(corpus, dir);
    if (!statSync(sub).isDirectory()) continue;
    for (const name of readdirSync(sub).sort()) files.push(join(sub, name));
  }
  return files;
}

// The playback modes measured, as the native twin (bench/mode_bench) names
// them: the exact mode, then each interpolation with ramps (sinc + ramps is
// the default).
const Modes = [
  ['exact', (p) => p.setExact()],
  ['nearest', (p) => p.setInterpolation('nearest')],
  ['linear', (p) => p.setInterpolation('linear')],
  ['cubic', (p) => p.setInterpolation('cubic')],
  ['sinc', (p) => p.setInterpolation('sinc')],
];

// Processor seconds (user and system) to render `Seconds` of the song:
// the machine may be shared, and wall-clock time would count the others.
function timeRender(wasm, bytes, setMode) {
  const p = new Player(wasm);
  setMode(p);
  p.setRepeat(Infinity);
  p.load(bytes);
  const block = new Int16Array(Block * 2);
  const start = process.cpuUsage();
  for (let frames = 0; frames < Seconds * Rate;) frames += p.renderS16(block);
  const used = process.cpuUsage(start);
  const elapsed = (used.user + used.system) / 1e6;
  p.destroy();
  return elapsed;
}

const wasm = await ZqWasm.load();
const files = process.argv.length > 2 ? process.argv.slice(2) : corpusFiles();
// One render first, so that the engine has compiled the hot code fully.
for (const [, setMode] of Modes) timeRender(wasm, readFileSync(files[0]), setMode);
const totals = Modes.map(() => 0);
console.log(`${'module'.padEnd(52)} ${Modes.map(([name]) => name.padStart(8)).join(' ')}`);
for (const file of files) {
  const bytes = readFileSync(file);
  const times = Modes.map(([, setMode]) => timeRender(wasm, bytes, setMode));
  times.forEach((t, i) => { totals[i] += t; });
  console.log(`${basename(file).padEnd(52)} ${times.map((t) => `${(Seconds / t).toFixed(0).padStart(7)}×`).join(' ')}`);
}
const all = Seconds * files.length;
console.log(`${`all ${files.length} modules`.padEnd(52)} ${totals.map((t) => `${(all / t).toFixed(0).padStart(7)}×`).join(' ')}`);
