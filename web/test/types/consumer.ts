// A small program against the package's types, as a page or a node script
// would write it; the web tests compile it with `tsc --noEmit`, so a
// declaration that drifts from what callers write fails there.
import { ErrorCodes, Player, ZqError, ZqWasm, moduleBytes, type Metadata } from 'zqplayer';
import { PlayerNode, type Settings } from 'zqplayer/node';

export async function renderOnce(bytes: Uint8Array): Promise<number> {
  const player = new Player(await ZqWasm.load());
  try {
    player.load(bytes);
  } catch (e) {
    if (e instanceof ZqError && e.code === ErrorCodes.notAModule) return 0;
    throw e;
  }
  player.setInterpolation('cubic');
  player.setSeparation('design');
  player.setRepeat(Infinity);
  const left = new Float32Array(4096);
  const right = new Float32Array(4096);
  const frames: number = player.renderPlanar(left, right);
  const meta: Metadata = player.metadata();
  const state = player.channelState(0, { extra: 1 });
  player.destroy();
  return frames + meta.channels + state.extra + (state.sounding ? 1 : 0);
}

export async function playInPage(file: File, context: AudioContext): Promise<Settings> {
  const node = await PlayerNode.create(context);
  node.connect(context.destination);
  node.addEventListener('state', (e) => {
    const row: number = e.detail.row;
    const level: number = e.detail.levels[0] ?? 0;
    console.log(row, level, node.channelState(0).muted);
  });
  node.addEventListener('ended', () => node.destroy());
  node.addEventListener('error', (e) => console.log(e.detail.message));
  const meta = await node.load(file);
  await node.load(await fetch('song.xm'));
  await node.load(new URL('song.it', location.href));
  await node.load(await moduleBytes(file));
  console.log(meta.title, node.metadata?.duration, node.duration);
  await node.play();
  await node.seek(10);
  await node.solo(null);
  return node.settings({ repeat: Infinity });
}
