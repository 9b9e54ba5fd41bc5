// zqplayer-worklet.mjs: the AudioWorklet processor that renders a module in
// the audio thread. The main thread (zqplayer-node.mjs) hands it the
// library's bytes when the node is made, then talks to it by messages:
//   { id, type: 'load', bytes }            answers { id, type: 'loaded', duration }
//   { id, type: 'play' | 'pause' }
//   { id, type: 'seek', seconds }
//   { id, type: 'settings', exact, interpolation, ramping, separation, repeat }
//   { id, type: 'mute', channel, muted }
// Every request is answered ({ id, type: 'done' } unless said otherwise, or
// { id, type: 'error', message, code }). While playing it posts { type:
// 'state', time, order, pattern, row, speed, tempo, playing, levels } about
// 40 times a second, and { type: 'ended' } where the song ends.
import { Player, ZqWasm } from './zqplayer.mjs';

// Render quanta between two state messages (128 frames each).
const QuantaPerState = 8;

class ZqPlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.player = new Player(ZqWasm.fromBytes(options.processorOptions.wasm));
    this.player.setOutput(sampleRate, 2);
    this.playing = false;
    this.ended = false;
    this.quanta = 0;
    this.channelState = {};
    this.port.onmessage = (event) => this.onMessage(event.data);
  }

  onMessage(m) {
    const p = this.player;
    try {
      let reply = { id: m.id, type: 'done' };
      switch (m.type) {
        case 'load':
          this.playing = false;
          this.ended = false;
          p.load(m.bytes);
          reply = { id: m.id, type: 'loaded', duration: p.duration };
          break;
        case 'play':
          // Play after the end starts the song again.
          if (this.ended) p.seek(0);
          this.ended = false;
          this.playing = p.hasSong;
          break;
        case 'pause': this.playing = false; break;
        case 'seek':
          p.seek(m.seconds);
          this.ended = false;
          break;
        case 'settings':
          if (m.exact) {
            p.setExact();
          } else {
            p.setOutput(sampleRate, 2);
            p.setInterpolation(m.interpolation);
            p.setRamping(m.ramping);
            p.setSeparation(m.separation);
          }
          p.setRepeat(m.repeat);
          break;
        case 'mute': p.mute(m.channel, m.muted); break;
        default: throw new Error(`unknown request '${m.type}'`);
      }
      this.port.postMessage(reply);
      if (p.hasSong) this.postState();
    } catch (e) {
      this.port.postMessage({ id: m.id, type: 'error', message: e.message, code: e.code ?? null });
    }
  }

  postState() {
    const p = this.player;
    const levels = new Float32Array(p.channelCount);
    for (let i = 0; i < levels.length; ++i) {
      const s = p.channelState(i, this.channelState);
      levels[i] = s.sounding ? s.volume : 0;
    }
    this.port.postMessage({ type: 'state', playing: this.playing, ...p.position, levels }, [levels.buffer]);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing) return true;
    const got = this.player.renderPlanar(out[0], out[1]);
    if (got < out[0].length) {
      this.playing = false;
      this.ended = true;
      this.postState();
      this.port.postMessage({ type: 'ended' });
    } else if (++this.quanta % QuantaPerState === 0) {
      this.postState();
    }
    return true;
  }
}

registerProcessor('zqplayer', ZqPlayerProcessor);
