// The npm package as a user gets it: its TypeScript declarations compile
// against a small consumer, and the tarball `npm pack` makes installs into
// an empty folder and renders a module there, byte for byte as
// `zqplay render --exact`.
//
//   ZQPLAY=build/zqplay ZQ_CORPUS=../shared/corpus node --test web/test/package.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const Web = resolve(fileURLToPath(new URL('..', import.meta.url)));
const Root = resolve(Web, '..');
const Zqplay = resolve(process.env.ZQPLAY ?? join(Root, 'build/zqplay'));
const Corpus = resolve(process.env.ZQ_CORPUS ?? join(Root, '../shared/corpus'));
const Module = join(Corpus, 'it/');
let work;

before(() => { work = mkdtempSync(join(tmpdir(), 'zq-web-package-')); });
after(() => { if (work) rmSync(work, { recursive: true, force: true }); });

const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--offline'],
  { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('the declarations compile against a TypeScript consumer', () => {
  const tsc = join(Web, 'node_modules/.bin/tsc');
  assert.ok(existsSync(tsc), 'TypeScript is installed (npm ci in web/)');
  try {
    execFileSync(tsc, ['-p', join(Web, 'test/types/tsconfig.json')], { encoding: 'utf8', stdio: 'pipe' });
  } catch (e) {
    assert.fail(`tsc: ${e.stdout}${e.stderr}`);
  }
});

test('the packed tarball installs into an empty folder and renders as zqplay does', () => {
  assert.ok(existsSync(join(Web, 'build/zqplayer.wasm')), 'web/build/zqplayer.wasm is built');
  const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', work], Web))[0];
  const files = packed.files.map((f) => f.path);
  for (const needed of ['package.json', 'zqplayer.mjs', 'zqplayer.d.ts', 'zqplayer-node.d.ts', 'build/zqplayer.wasm'])
    assert.ok(files.includes(needed), `${needed} in the tarball`);
  assert.ok(!files.some((f) => f.startsWith('node_modules/') || f.startsWith('test/') || f.startsWith('build/obj')),
    files.join(' '));

  const app = join(work, 'app');
  mkdirSync(app);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  npm(['install', join(work, packed.filename)], app);
  const installed = JSON.parse(readFileSync(join(app, 'package.json'), 'utf8'));
  assert.deepEqual(Object.keys(installed.dependencies), ['zqplayer']);

  const song = execFileSync('find', [Module, '-name', '*.it'], { encoding: 'utf8' }).split('\n').filter(Boolean).sort()[0];
  assert.ok(song, `an IT module in ${Module}`);
  writeFileSync(join(app, 'render.mjs'), `
    import { readFileSync, writeFileSync } from 'node:fs';
    import { Player, ZqWasm } from 'zqplayer';
    import { renderSong, wavHeader } from 'zqplayer/render';
    const player = new Player(await ZqWasm.load());
    player.setExact();
    player.setRepeat(Infinity);
    player.load(readFileSync(process.argv[2]));
    const { rate, pcm } = renderSong(player, { exact: true, seconds: 4 });
    writeFileSync(process.argv[3], Buffer.concat([Buffer.from(wavHeader(rate, 2, pcm.byteLength)),
      Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength)]));
  `);
  execFileSync(process.execPath, ['render.mjs', song, 'web.wav'], { cwd: app });
  execFileSync(Zqplay, ['render', '--exact', '--seconds', '4', '-o', join(app, 'native.wav'), song]);
  const web = readFileSync(join(app, 'web.wav'));
  const native = readFileSync(join(app, 'native.wav'));
  assert.ok(native.length > 4 * 44100 * 4);
  assert.equal(Buffer.compare(web, native), 0, 'the same bytes');
});
