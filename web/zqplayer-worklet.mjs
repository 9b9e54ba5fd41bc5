// zqplayer-worklet.mjs: the AudioWorklet processor. It only renders: the
// node (zqplayer-node.mjs) loads a module (and seeks) in its own copy of
// the library on the main thread, then hands the whole instance over as a
// snapshot of its memory; the copy into this thread's instance is spread
// over render quanta while the old song keeps playing, so no quantum
// waits for a load. Messages from the node:
//   { id, type: 'adopt', snapshot, length, handover, song, playing }  a loaded
//                                     song (`song` false: the node has none); answers
//                                     'adopted', and hands the snapshot's buffer back
//                                     ({ type: 'returned', snapshot }) for the next one
//   { id, type: 'play' | 'pause' }
//   { id, type: 'settings', settings }   the merged settings (see the node)
//   { id, type: 'mute', channel, muted }
//   { id, type: 'gain', gain }
//   { id, type: 'control', name, value }  setGain, setTempoFactor, setPitchFactor, queueOrder
// Every request is answered ({ id, type: 'done' | 'adopted' }, or { id,
// type: 'error', message, code }). While a song is loaded it posts { type:
// 'state', time, order, pattern, row, speed, tempo, playing, levels } about
// 40 times a second, and { type: 'ended' } where the song ends.
import { Player, ZqWasm } from './zqplayer.mjs';

// Render quanta between two state messages (128 frames each).
const QuantaPerState = 8;
// Bytes of a handed-over instance copied per render quantum: well under a
// tenth of a quantum's time on any machine that plays audio.
const CopyBytesPerQuantum = 256 * 1024;

class ZqPlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.module = options.processorOptions.module;
    this.player = null;
    this.pending = null;   // a handover being copied in
    // The instance the last song played in: the next handover is copied
    // into it, so that handing over allocates nothing and leaves the
    // collector nothing to do on this thread.
    this.spare = null;
    this.playing = false;
    this.ended = false;
    this.gain = 1;
    this.quanta = 0;
    this.channelState = {};
    this.port.onmessage = (event) => this.onMessage(event.data);
  }

  onMessage(m) {
    try {
      let reply = { id: m.id, type: 'done' };
      const p = this.player;
      switch (m.type) {
        case 'adopt':
          if (this.pending) this.port.postMessage({ id: this.pending.id, type: 'adopted', superseded: true });
          if (this.pending?.copy) this.spare = this.pending.copy.instance;
          this.pending = { id: m.id, m, copy: m.song ? ZqWasm.restoring(this.module, m, this.spare) : null };
          this.spare = null;
          // Silent meanwhile anyway: finish now (an offline context renders
          // only after the load has been answered).
          if (!this.playing) this.finishAdopting(Infinity);
          return;
        case 'play':
          this.playing = true;
          // Play after the end starts from where the node last put the song.
          this.ended = false;
          break;
        case 'pause': this.playing = false; break;
        case 'settings':
          if (p) this.apply(p, m.settings);
          this.settings = m.settings;
          break;
        case 'mute': p?.mute(m.channel, m.muted); break;
        case 'gain': this.gain = m.gain; break;
        case 'control':
          // Only the cheap real-time calls of the library come this way.
          if (!['setGain', 'setTempoFactor', 'setPitchFactor', 'queueOrder'].includes(m.name))
            throw new Error(`unknown control '${m.name}'`);
          p?.[m.name](m.value);
          break;
        default: throw new Error(`unknown request '${m.type}'`);
      }
      this.port.postMessage(reply);
      if (p?.hasSong) this.postState();
    } catch (e) {
      this.port.postMessage({ id: m.id, type: 'error', message: e.message, code: e.code ?? null });
    }
  }

  // Settings that take effect in the running song (the output rate and the
  // exact mode travel with each handed-over instance).
  apply(p, s) {
    if (!s.exact) {
      p.setInterpolation(s.interpolation);
      p.setRamping(s.ramping);
      p.setSeparation(s.separation);
    }
    // Fewer repeats than the passes already played would stop the song at
    // once: the pass under way plays to its end.
    const duration = this.duration;
    const passes = duration > 0 ? Math.floor(p.time / duration) : 0;
    p.setRepeat(s.repeat === Infinity ? Infinity : Math.max(s.repeat, passes));
  }

  // Copies up to `bytes` of a pending handover; once complete, the new
  // instance replaces the old one (which is left to the collector).
  finishAdopting(bytes) {
    const { id, m, copy } = this.pending;
    if (copy && !copy.step(bytes)) return;
    this.pending = null;
    if (this.player) this.spare = this.player.wasm;
    this.player = copy ? Player.adopt(copy.instance, m.handover) : null;
    if (m.snapshot) this.port.postMessage({ type: 'returned', snapshot: m.snapshot }, [m.snapshot]);
    this.duration = m.handover?.duration ?? null;
    this.ended = false;
    this.playing = this.playing && this.player !== null;
    if (m.playing !== undefined) this.playing = m.playing && this.player !== null;
    this.port.postMessage({ id, type: 'adopted' });
    if (this.player) this.postState();
  }

  postState() {
    const p = this.player;
    const levels = new Float32Array(p.channelCount);
    for (let i = 0; i < levels.length; ++i) {
      const s = p.channelState(i, this.channelState);
      levels[i] = s.sounding ? s.volume : 0;
    }
    this.port.postMessage({ type: 'state', playing: this.playing, ended: this.ended, ...p.position, levels },
      [levels.buffer]);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (this.playing && this.player) {
      const got = this.player.renderPlanar(out[0], out[1]);
      if (this.gain !== 1) {
        for (const channel of out) for (let i = 0; i < channel.length; ++i) channel[i] *= this.gain;
      }
      if (got < out[0].length) {
        this.playing = false;
        this.ended = true;
        this.postState();
        this.port.postMessage({ type: 'ended' });
      } else if (++this.quanta % QuantaPerState === 0) {
        this.postState();
      }
    }
    if (this.pending) this.finishAdopting(CopyBytesPerQuantum);
    return true;
  }
}

registerProcessor('zqplayer', ZqPlayerProcessor);
