// The page in headless Chromium: it loads without console errors, plays a
// corpus module chosen through its file input, shows the title and the
// duration, moves with the seek bar, and reports a junk file clearly; its
// AudioWorklet renders (offline) exactly what the node build renders.
//
//   ZQ_CORPUS=../shared/corpus node --test web/test/browser.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Browser } from './cdp.mjs';
import { Player, ZqWasm } from '../zqplayer.mjs';
import { renderSong } from '../render.mjs';

const Web = resolve(fileURLToPath(new URL('..', import.meta.url)));
const Corpus = resolve(process.env.ZQ_CORPUS ?? join(Web, '../../shared/corpus'));
const Module = join(Corpus, 'xm/vodovod--flow.xm');
const OfflineSeconds = 3;
const Types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

let server, base, browser, page, work;

// The web folder on 127.0.0.1 only, as `python3 -m http.server` would serve it.
function serve() {
  return new Promise((resolveListen) => {
    const s = createServer((request, response) => {
      const path = normalize(join(Web, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
      if (!path.startsWith(Web + sep) || !existsSync(path)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': Types[extname(path)] ?? 'application/octet-stream' });
      response.end(readFileSync(path));
    });
    s.listen(0, '127.0.0.1', () => resolveListen(s));
  });
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'zq-web-browser-'));
  server = await serve();
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await Browser.launch();
  page = await browser.newPage();
  await page.enable();
  await page.navigate(`${base}/index.html`);
  await page.waitFor("document.body && document.body.dataset.ready === 'true'", 'the player to start');
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const text = (id) => page.evaluate(`document.getElementById('${id}').textContent`);
const seconds = (clock) => {
  const [m, s] = clock.split(':').map(Number);
  return m * 60 + s;
};

test('the page starts without console errors', async () => {
  assert.match(await text('status'), /Ready/);
  assert.deepEqual(page.problems, []);
});

test('a module chosen through the file input shows its title and duration and plays', async () => {
  const expected = new Player(await ZqWasm.load());
  expected.load(readFileSync(Module));
  await page.setFiles('#file', [Module]);
  await page.waitFor("!document.getElementById('song').hidden", 'the song to show');
  assert.equal(await text('title'), expected.title || 'vodovod--flow.xm');
  assert.equal(await text('format'), 'XM');
  assert.equal(await text('channels'), String(expected.channelCount));
  assert.equal(seconds(await text('duration')), Math.floor(expected.duration));
  assert.equal(await page.evaluate("document.querySelectorAll('#meters .meter').length"), expected.channelCount);
  // The worklet reports its position while it plays.
  await page.waitFor("document.getElementById('place').textContent.startsWith('order')", 'a state report');
  assert.equal(await text('play'), 'Pause');
  expected.destroy();
});

test('the seek bar moves the position', async () => {
  await page.evaluate(`(() => {
    const seek = document.getElementById('seek');
    seek.value = '120';
    seek.dispatchEvent(new Event('input'));
    seek.dispatchEvent(new Event('change'));
  })()`);
  assert.ok(seconds(await text('time')) >= 120);
  // The next reports come from the new place.
  await page.waitFor("Number(document.getElementById('seek').value) >= 120 && " +
    "document.getElementById('place').textContent !== '' ", 'the worklet to report the new place');
  const position = await page.evaluate("Number(document.getElementById('seek').value)");
  assert.ok(position >= 120 && position < 125, `position ${position}`);
  // Keys as documented: left goes 5 s back.
  await page.evaluate("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' }))");
  await page.waitFor(`Number(document.getElementById('seek').value) < ${position - 4}`, 'ArrowLeft to go back');
  const back = await page.evaluate("Number(document.getElementById('seek').value)");
  assert.ok(back >= position - 6, `after ArrowLeft ${back}`);
  assert.deepEqual(page.problems, []);
});

test('the song stops at its end, and play starts it again', async () => {
  await page.evaluate(`(() => {
    const seek = document.getElementById('seek');
    seek.value = String(Number(seek.max) - 0.4);
    seek.dispatchEvent(new Event('change'));
  })()`);
  await page.waitFor("document.getElementById('play').textContent === 'Play'", 'the song to end');
  await page.evaluate("document.getElementById('play').click()");
  await page.waitFor("document.getElementById('play').textContent === 'Pause' && " +
    "Number(document.getElementById('seek').value) < 5", 'the song to start again');
  assert.deepEqual(page.problems, []);
});

test('the AudioWorklet renders the samples the node build renders', async () => {
  const got = await page.evaluate(`(async () => {
    const { createPlayerNode } = await import('./zqplayer-node.mjs');
    const bytes = await document.getElementById('file').files[0].arrayBuffer();
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: ${OfflineSeconds} * 44100, sampleRate: 44100 });
    const node = await createPlayerNode(context);
    node.connect(context.destination);
    await node.settings({ exact: true, repeat: Infinity });
    await node.load(bytes);
    await node.play();
    const buffer = await context.startRendering();
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    const pcm = new Int16Array(left.length * 2);
    for (let i = 0; i < left.length; ++i) {
      pcm[2 * i] = left[i] * 32768;
      pcm[2 * i + 1] = right[i] * 32768;
    }
    let s = '';
    const b = new Uint8Array(pcm.buffer);
    for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));
    return btoa(s);
  })()`);
  const pcm = new Int16Array(new Uint8Array(Buffer.from(got, 'base64')).buffer);
  const p = new Player(await ZqWasm.load());
  p.setExact();
  p.setRepeat(Infinity);
  p.load(readFileSync(Module));
  const expected = renderSong(p, { exact: true, seconds: OfflineSeconds }).pcm;
  p.destroy();
  assert.equal(pcm.length, expected.length);
  assert.ok(pcm.some((v) => v !== 0), 'not silent');
  let first = -1;
  for (let i = 0; i < pcm.length && first < 0; ++i) if (pcm[i] !== expected[i]) first = i;
  assert.equal(first, -1, `first different sample ${first}`);
});

test('a junk file shows a clear message', async () => {
  const junk = join(work, 'junk.mod');
  writeFileSync(junk, 'This is a shopping list, not a module.\n');
  await page.setFiles('#file', [junk]);
  await page.waitFor("document.getElementById('status').classList.contains('error')", 'the error message');
  assert.equal(await text('status'), 'Cannot play junk.mod: not a module.');
  assert.deepEqual(page.problems, []);
});
