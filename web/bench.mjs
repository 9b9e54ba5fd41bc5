#!/usr/bin/env node
// bench.mjs: how fast the WebAssembly build renders under node, in times
// real time of processor time, per module and over all of them (the first 60 s of each, in
// the design's exact mode and with the default settings).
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

// Processor seconds (user and system) to render `Seconds` of the song:
// the machine may be shared, and wall-clock time would count the others.
function timeRender(wasm, bytes, exact) {
  const p = new Player(wasm);
  if (exact) p.setExact();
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
timeRender(wasm, readFileSync(files[0]), true);
const totals = { exact: 0, defaults: 0 };
console.log(`${'module'.padEnd(52)} ${'exact'.padStart(8)} ${'default'.padStart(8)}`);
for (const file of files) {
  const bytes = readFileSync(file);
  const exact = timeRender(wasm, bytes, true);
  const defaults = timeRender(wasm, bytes, false);
  totals.exact += exact;
  totals.defaults += defaults;
  console.log(`${basename(file).padEnd(52)} ${(Seconds / exact).toFixed(0).padStart(7)}× ${(Seconds / defaults).toFixed(0).padStart(7)}×`);
}
const all = Seconds * files.length;
console.log(`${`all ${files.length} modules`.padEnd(52)} ${(all / totals.exact).toFixed(0).padStart(7)}× ${(all / totals.defaults).toFixed(0).padStart(7)}×`);
