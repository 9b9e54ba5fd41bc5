// The page in headless Chromium, driven as a person would (files chosen
// or dropped, keys pressed through the browser's input): it loads without
// console errors, plays what is chosen, dropped (a folder too) or linked
// (?url=), keeps the keys after a pick, moves through its playlist, keeps
// the playing song when a file is bad, passes an accessibility check in
// every state, and its AudioWorklet renders (offline) exactly what the
// node build renders. Screenshots (desktop and phone width) go to
// ZQ_WEB_OUT.
//
//   ZQ_CORPUS=../shared/corpus node --test web/test/browser.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mkdirSync } from 'node:fs';
import { Browser } from './cdp.mjs';
import { Player, ZqWasm } from '../zqplayer.mjs';
import { renderSong } from '../render.mjs';

const Web = resolve(fileURLToPath(new URL('..', import.meta.url)));
const Corpus = resolve(process.env.ZQ_CORPUS ?? join(Web, '../../shared/corpus'));
const Module = join(Corpus, 'xm/vodovod--flow.xm');
const Short = join(Corpus, 'mod');
const Out = resolve(process.env.ZQ_WEB_OUT ?? join(Web, 'build'));
const Axe = join(Web, 'node_modules/axe-core/axe.min.js');
const OfflineSeconds = 3;
const Types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

let server, base, browser, page, work;

// The web folder on 127.0.0.1 only, as `python3 -m http.server` would serve it.
function serve() {
  return new Promise((resolveListen) => {
    const s = createServer((request, response) => {
      // /corpus/... are the test modules, for the ?url= links.
      const wanted = decodeURIComponent(new URL(request.url, 'http://x').pathname);
      const [root, rest] = wanted.startsWith('/corpus/') ? [Corpus, wanted.slice(7)] : [Web, wanted];
      const path = normalize(join(root, rest));
      if (!path.startsWith(root + sep) || !existsSync(path)) {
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
  await page.send('Page.setInterceptFileChooserDialog', { enabled: true });
  // The page keeps its AudioContext to itself: note every one made, so that
  // the tests can read its underrun counters.
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: `(() => {
    const Original = window.AudioContext;
    window.__contexts = [];
    window.AudioContext = class extends Original {
      constructor(...args) { super(...args); window.__contexts.push(this); }
    };
  })()` });
  browser.on((m) => { if (m.method === 'Page.fileChooserOpened') page.choosers = (page.choosers ?? 0) + 1; });
  await openPage();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openPage(query = '') {
  await page.navigate(`${base}/index.html${query}`);
  await page.waitFor("document.body && document.body.dataset.ready === 'true'", 'the player to start');
}

const text = (id) => page.evaluate(`document.getElementById('${id}').textContent`);
const value = (id) => page.evaluate(`Number(document.getElementById('${id}').value)`);
const seconds = (clock) => {
  const [m, s] = clock.split(':').map(Number);
  return m * 60 + s;
};
// A key pressed through the browser's input pipeline (to whatever has focus).
async function press(key, code = key) {
  const text = key === ' ' ? ' ' : undefined;
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text, windowsVirtualKeyCode: KeyCodes[key] });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: KeyCodes[key] });
}
const KeyCodes = { ' ': 32, ArrowLeft: 37, ArrowRight: 39, Tab: 9 };
// A real drag and drop of files or folders at a point of the page.
async function drop(paths, x = 20, y = 300) {
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  await page.send('Input.dispatchDragEvent', { type: 'dragEnter', x, y, data });
  await page.send('Input.dispatchDragEvent', { type: 'dragOver', x, y, data });
  await page.send('Input.dispatchDragEvent', { type: 'drop', x, y, data });
}
const playlistNames = () => page.evaluate("[...document.querySelectorAll('#playlist button')].map((b) => b.textContent)");
const currentEntry = () => page.evaluate("document.querySelector('#playlist [aria-current]')?.textContent ?? null");

// axe-core over the page as it stands; returns the violations, described.
async function accessibilityProblems() {
  await page.evaluate(readFileSync(Axe, 'utf8'));
  return page.evaluate(`axe.run(document, { resultTypes: ['violations'] }).then((r) =>
    r.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')))`);
}

test('the page starts without console errors and is accessible before a song', async () => {
  assert.match(await text('status'), /Ready/);
  assert.equal(await page.evaluate("document.getElementById('served') === null"), true, 'the file:// hint is gone');
  assert.deepEqual(await accessibilityProblems(), []);
  assert.deepEqual(page.problems, []);
});

test('a chosen module shows its title and duration, plays, and the keys work after the pick', async () => {
  const expected = new Player(await ZqWasm.load());
  expected.load(readFileSync(Module));
  // The user presses the chooser button, then picks the file.
  await page.evaluate("document.getElementById('choose').focus()");
  await page.setFiles('#file', [Module]);
  await page.waitFor("!document.getElementById('song').hidden", 'the song to show');
  const title = expected.title.trim() || 'vodovod--flow.xm';
  assert.equal(await text('title'), title);
  assert.equal(await page.evaluate('document.title'), `${title} – zqplayer`);
  assert.equal(await text('format'), 'XM');
  assert.equal(await text('channels'), String(expected.channelCount));
  assert.equal(seconds(await text('duration')), Math.floor(expected.duration));
  assert.equal(await page.evaluate("document.querySelectorAll('#meters .meter').length"), expected.channelCount);
  assert.equal(await page.evaluate("document.querySelectorAll('#samples li').length"), expected.metadata().samples.length);
  await page.waitFor("document.getElementById('place').textContent.startsWith('order')", 'a state report');
  assert.equal(await text('play'), 'Pause');
  expected.destroy();

  // Space pauses (and opens no chooser); the arrows seek.
  const choosers = page.choosers ?? 0;
  await press(' ', 'Space');
  await page.waitFor("document.getElementById('play').textContent === 'Play'", 'space to pause');
  assert.equal(page.choosers ?? 0, choosers, 'no file chooser opened');
  await press(' ', 'Space');
  await page.waitFor("document.getElementById('play').textContent === 'Pause'", 'space to play');
  await press('ArrowRight');
  await press('ArrowRight');
  await page.waitFor("Number(document.getElementById('seek').value) >= 10", 'ArrowRight to seek');
  assert.deepEqual(await accessibilityProblems(), []);
  assert.deepEqual(page.problems, []);
});

test('the seek bar and the arrow keys move the position the worklet reports', async () => {
  await page.evaluate(`(() => {
    const seek = document.getElementById('seek');
    seek.value = '120';
    seek.dispatchEvent(new Event('input'));
    seek.dispatchEvent(new Event('change'));
  })()`);
  assert.ok(seconds(await text('time')) >= 120);
  await page.waitFor("document.getElementById('place').textContent !== '' && " +
    "Number(document.getElementById('seek').value) >= 120", 'the worklet to report the new place');
  const position = await value('seek');
  assert.ok(position >= 120 && position < 125, `position ${position}`);
  await press('ArrowLeft');
  await page.waitFor(`Number(document.getElementById('seek').value) < ${position - 4}`, 'ArrowLeft to go back');
  const back = await value('seek');
  assert.ok(back >= position - 6, `after ArrowLeft ${back}`);
  // Many presses at once end at the sum of them, with nothing reported wrong.
  for (let i = 0; i < 10; ++i) await press('ArrowLeft');
  await page.waitFor(`Number(document.getElementById('seek').value) < ${back - 45}`, 'ten ArrowLeft presses');
  assert.deepEqual(page.problems, []);
});

// Underruns while `act` runs and the music plays on, against as long a
// stretch of plain playing just before.
async function underrunsDuring(act, seconds = 2) {
  const stats = () => page.evaluate('window.__contexts.at(-1).playbackStats.toJSON()');
  const wait = (s) => new Promise((r) => setTimeout(r, s * 1000));
  const start = await stats();
  await wait(seconds);
  const calm = await stats();
  await act();
  await wait(seconds);
  const end = await stats();
  return { normal: calm.underrunEvents - start.underrunEvents, during: end.underrunEvents - calm.underrunEvents,
    played: end.totalDuration - calm.totalDuration };
}

test('seeks far and near and many presses at once make no underrun beyond normal play', async () => {
  const seekTo = (fraction) => page.evaluate(`(() => {
    const seek = document.getElementById('seek');
    seek.value = String(Number(seek.max) * ${fraction});
    seek.dispatchEvent(new Event('input'));
    seek.dispatchEvent(new Event('change'));
  })()`);
  const cases = [
    ['seek to 95 %', () => seekTo(0.95)],
    ['seek to 5 %', () => seekTo(0.05)],
    ['ten ArrowLeft presses', async () => {
      await seekTo(0.5);
      for (let i = 0; i < 10; ++i) await press('ArrowLeft');
    }],
  ];
  // A loaded test machine drops quanta now and then, more so while the
  // page's own thread works (the seek itself runs there and takes the same
  // cores): a stretch with underruns is measured again, up to three times.
  // Work on the audio thread, as a seek made there, underruns every time.
  const Attempts = 3;
  for (const [name, act] of cases) {
    const seen = [];
    let calm = false;
    for (let attempt = 0; attempt < Attempts && !calm; ++attempt) {
      const u = await underrunsDuring(act);
      assert.ok(u.played > 1, `${name}: the context played (${u.played} s)`);
      seen.push(`${u.during} underruns, ${u.normal} in as long a time before`);
      calm = u.during <= u.normal + 1;
    }
    assert.ok(calm, `${name}: ${seen.join('; ')}`);
  }
  assert.equal(await text('play'), 'Pause');
});

test('mute and solo reach the node and show on the meters', async () => {
  await page.evaluate("document.querySelectorAll('#meters .meter')[1].click()");
  await page.waitFor("document.querySelectorAll('#meters .meter')[1].getAttribute('aria-pressed') === 'true'", 'mute');
  await page.evaluate(`(() => { const s = document.getElementById('solo'); s.value = '0'; s.dispatchEvent(new Event('change')); })()`);
  await page.waitFor("[...document.querySelectorAll('#meters .meter')].slice(1).every((m) => m.classList.contains('muted')) && " +
    "!document.querySelector('#meters .meter').classList.contains('muted')", 'solo');
  await page.evaluate(`(() => { const s = document.getElementById('solo'); s.value = ''; s.dispatchEvent(new Event('change')); })()`);
  await page.waitFor("document.querySelectorAll('#meters .meter.muted').length === 0", 'solo off');
});

test('the pattern view marks the row the audio is at, in the song\'s notation, muted channels grey', async () => {
  const expected = new Player(await ZqWasm.load());
  expected.load(readFileSync(Module));
  await page.waitFor("document.querySelector('#pattern .row.current')", 'the pattern view');
  // One look at the page: the place line and the view come from the same report.
  const seen = await page.evaluate(`(() => {
    const line = document.querySelector('#pattern .row.current');
    return { place: document.getElementById('place').textContent, pattern: Number(document.getElementById('pattern').dataset.pattern),
      row: Number(line.dataset.row), rows: document.querySelectorAll('#pattern .row').length,
      cells: [...line.querySelectorAll('.cell')].map((c) => c.textContent) };
  })()`);
  assert.equal(seen.row, Number(/row (\d+)/.exec(seen.place)[1]), seen.place);
  assert.equal(seen.pattern, expected.metadata().orders[Number(/order (\d+)/.exec(seen.place)[1])]);
  assert.equal(seen.rows, expected.patternRows(seen.pattern));
  assert.deepEqual(seen.cells, Array.from({ length: expected.channelCount },
    (_, channel) => expected.formatCell(seen.pattern, seen.row, channel)));
  expected.destroy();
  await page.evaluate("document.querySelectorAll('#meters .meter')[0].click()");
  await page.waitFor("[...document.querySelectorAll('#pattern .row')].every((r) => r.querySelector('.cell').classList.contains('muted'))",
    'the muted channel greyed');
  await page.evaluate("document.querySelectorAll('#meters .meter')[0].click()");
  await page.waitFor("document.querySelectorAll('#pattern .cell.muted').length === 0", 'unmuted');
});

test('the pattern view writes each format in its own tracker\'s notation', async () => {
  const fixtures = resolve(process.env.ZQ_WEB_FIXTURES ?? '');
  assert.ok(process.env.ZQ_WEB_FIXTURES && existsSync(fixtures), 'ZQ_WEB_FIXTURES holds the generated songs');
  const files = readdirSync(fixtures, { recursive: true }).map((f) => join(fixtures, String(f))).sort();
  const notation = { mod: /^--- 00 000$|^[A-G-][-#][0-9]/, s3m: / \.\.\.$|^\S{3} \S{2} \S{2} \S{3}$/, xm: /^\S{3} \S{2} \S{2} \S{3}$/,
    it: /^\S{3} \S{2} \S{3} \S{3}$/, vatm: /^\S{3} \S{2}( \S{2,3})? \S{3}$/ };
  const player = new Player(await ZqWasm.load());
  for (const ext of Object.keys(notation)) {
    const file = files.find((f) => f.endsWith(`.${ext}`));
    if (!file) continue;
    player.load(readFileSync(file));
    await page.setFiles('#file', [file]);
    const name = file.slice(file.lastIndexOf('/') + 1);
    await page.waitFor(`document.querySelector('#playlist [aria-current]')?.textContent === '${name}' && ` +
      `document.getElementById('format').textContent === '${player.format.toUpperCase()}' && ` +
      "document.querySelector('#pattern .row')", `the ${ext} pattern`)
      .catch(async (e) => { throw new Error(`${e.message}: ${await text('status')} ${await currentEntry()} ${await text('format')}`); });
    // Short songs move on quickly: take whichever pattern is on show.
    const { pattern, first } = await page.evaluate(`({ pattern: Number(document.getElementById('pattern').dataset.pattern),
      first: [...document.querySelector('#pattern .row').querySelectorAll('.cell')].map((c) => c.textContent) })`);
    assert.deepEqual(first, Array.from({ length: player.channelCount }, (_, channel) => player.formatCell(pattern, 0, channel)), ext);
    for (const cell of first) assert.match(cell, notation[ext], `${ext}: ${cell}`);
  }
  player.destroy();
  // Back to the song the later tests expect.
  await page.setFiles('#file', [Module]);
  await page.waitFor("document.querySelector('#playlist [aria-current]')?.textContent === 'vodovod--flow.xm'", 'the song back');
});

test('repeat keeps the clock within the song, and unticking it lets the pass end', async () => {
  await page.evaluate(`(() => { const r = document.getElementById('repeat'); r.value = 'one'; r.dispatchEvent(new Event('change')); })()`);
  await page.evaluate(`(() => {
    const seek = document.getElementById('seek');
    seek.value = String(Number(seek.max) - 0.5);
    seek.dispatchEvent(new Event('change'));
  })()`);
  // Into the second pass: the clock starts again.
  await page.waitFor("Number(document.getElementById('seek').value) < 5 && document.getElementById('play').textContent === 'Pause'",
    'the second pass', 20000);
  assert.ok(seconds(await text('time')) <= seconds(await text('duration')));
  await page.evaluate(`(() => { const r = document.getElementById('repeat'); r.value = 'off'; r.dispatchEvent(new Event('change')); })()`);
  // Still playing some time later: the pass under way goes on.
  const before = await value('seek');
  await page.waitFor(`Number(document.getElementById('seek').value) > ${before + 0.5}`, 'the pass to go on');
  assert.equal(await text('play'), 'Pause');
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
    const { PlayerNode } = await import('./zqplayer-node.mjs');
    const bytes = await (await fetch('/corpus/xm/vodovod--flow.xm')).arrayBuffer();
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: ${OfflineSeconds} * 44100, sampleRate: 44100 });
    const node = await PlayerNode.create(context);
    node.connect(context.destination);
    await node.settings({ exact: true });
    await node.settings({ repeat: Infinity });
    await node.load(new Blob([bytes]));
    await node.play();
    const buffer = await context.startRendering();
    node.destroy();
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

test('a junk file shows a clear message and leaves the playing song as it was', async () => {
  const title = await text('title');
  const junk = join(work, 'junk.mod');
  writeFileSync(junk, 'This is a shopping list, not a module.\n');
  await page.setFiles('#file', [junk]);
  await page.waitFor("document.getElementById('status').classList.contains('error')", 'the error message');
  assert.equal(await text('status'), 'Cannot play junk.mod: not a module.');
  assert.equal(await text('title'), title);
  assert.equal(await page.evaluate('document.title'), `${title} – zqplayer`);
  assert.equal(await currentEntry(), 'vodovod--flow.xm');
  assert.deepEqual(await accessibilityProblems(), []);
  assert.deepEqual(page.problems, []);
});

test('a module dropped anywhere on the page plays, and a dropped folder fills the playlist', async () => {
  await openPage();
  const mod = join(Corpus, 'xm/vodovod--walk.xm');
  await drop([mod], 600, 350);
  await page.waitFor("document.getElementById('play').textContent === 'Pause'", 'the dropped module to play').catch(async (e) => { throw new Error(e.message + ': ' + await text('status') + page.problems.join()); });
  assert.equal(await currentEntry(), 'vodovod--walk.xm');
  // A folder of modules and a text file: the modules join the playlist.
  const folder = join(work, 'folder');
  mkdirSync(folder);
  writeFileSync(join(folder, 'notes.txt'), 'not a module');
  for (const name of ['b.xm', 'a.mod']) writeFileSync(join(folder, name), readFileSync(name === 'a.mod' ? firstModule() : Module));
  await drop([folder]);
  await page.waitFor("document.querySelectorAll('#playlist button').length === 3", 'the folder in the playlist');
  assert.deepEqual(await playlistNames(), ['vodovod--walk.xm', 'a.mod', 'b.xm']);
  await page.waitFor("document.querySelector('#playlist [aria-current]')?.textContent === 'a.mod'", 'the first of the folder');
  assert.deepEqual(page.problems, []);
});

function firstModule() {
  return join(Short, readdirSync(Short).filter((n) => n.endsWith('.mod')).sort()[0]);
}

test('the playlist moves on at the end of a song', async () => {
  await page.evaluate(`(() => {
    const seek = document.getElementById('seek');
    seek.value = String(Number(seek.max) - 0.3);
    seek.dispatchEvent(new Event('change'));
  })()`);
  await page.waitFor("document.querySelector('#playlist [aria-current]')?.textContent === 'b.xm'", 'the next song');
  await page.waitFor("document.getElementById('play').textContent === 'Pause'", 'it to play');
});

test('?url= loads a module from a link, and the page offers the link back', async () => {
  await openPage('?url=corpus/xm/vodovod--walk.xm');
  await page.waitFor("!document.getElementById('song').hidden", 'the linked song');
  assert.equal(await currentEntry(), 'vodovod--walk.xm');
  assert.equal(await page.evaluate("document.getElementById('share').hidden"), false);
  assert.match(await page.evaluate("document.getElementById('share').getAttribute('href')"), /^\?url=corpus%2Fxm%2Fvodovod--walk\.xm$/);
  assert.deepEqual(page.problems, []);
});

test('download as WAV writes one pass of the song, rendered in the page', async () => {
  const downloads = join(work, 'downloads');
  mkdirSync(downloads);
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.evaluate("document.getElementById('wav').click()");
  const wav = join(downloads, 'vodovod--walk.wav');
  const until = Date.now() + 60000;
  while (!existsSync(wav) && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  await page.waitFor("/written/.test(document.getElementById('status').textContent)", 'the WAV file', 60000);
  const bytes = readFileSync(wav);
  const expected = new Player(await ZqWasm.load());
  expected.load(readFileSync(join(Corpus, 'xm/vodovod--walk.xm')));
  const frames = (bytes.length - 44) / 4;
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.ok(Math.abs(frames - expected.duration * 44100) < 2, `${frames} frames for ${expected.duration} s`);
  expected.destroy();
});

test('screenshots at desktop and phone width; every control reachable by keyboard', async () => {
  mkdirSync(Out, { recursive: true });
  for (const [name, width, height, mobile] of [['desktop', 1280, 900, false], ['phone', 390, 844, true]]) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
    const shot = await page.send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true });
    writeFileSync(join(Out, `page-${name}.png`), Buffer.from(shot.data, 'base64'));
    assert.deepEqual(await accessibilityProblems(), [], name);
  }
  await page.send('Emulation.clearDeviceMetricsOverride');
  // Tab visits every visible control.
  const controls = await page.evaluate(`[...document.querySelectorAll('button, input, select, a[href], summary')]
    .filter((e) => e.offsetParent !== null && !e.disabled).length`);
  await page.evaluate('document.activeElement?.blur()');
  const seen = new Set();
  for (let i = 0; i < controls + 2; ++i) {
    await press('Tab');
    seen.add(await page.evaluate(`[...document.querySelectorAll('button, input, select, a[href], summary')]
      .indexOf(document.activeElement)`));
  }
  seen.delete(-1);
  assert.ok(seen.size >= controls, `${seen.size} of ${controls} reached`);
});
