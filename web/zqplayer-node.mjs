// zqplayer-node.mjs: a module player as a Web Audio node. The music is
// rendered in the audio thread by zqplayer-worklet.mjs; this side sends it
// requests and keeps the last state it reported.
//
//   const context = new AudioContext({ sampleRate: 44100 });
//   const node = await createPlayerNode(context);
//   node.connect(context.destination);
//   await node.load(arrayBuffer);   // rejects with ZqError
//   await node.play();
import { ZqError, ZqWasm } from './zqplayer.mjs';

export class PlayerNode {
  constructor(node) {
    this.node = node;
    this.pending = new Map();
    this.nextId = 1;
    this.state = null;
    this.onstate = null;   // called with each state report
    this.onended = null;   // called where the song ends
    node.port.onmessage = (event) => this.onMessage(event.data);
  }

  onMessage(m) {
    if (m.type === 'state') {
      this.state = m;
      this.onstate?.(m);
      return;
    }
    if (m.type === 'ended') {
      this.onended?.();
      return;
    }
    const waiting = this.pending.get(m.id);
    if (!waiting) return;
    this.pending.delete(m.id);
    if (m.type === 'error') waiting.reject(m.code !== null ? new ZqError(m.code, m.message) : new Error(m.message));
    else waiting.resolve(m);
  }

  request(type, fields = {}, transfer = []) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.node.port.postMessage({ id, type, ...fields }, transfer);
    });
  }

  connect(destination) { return this.node.connect(destination); }
  disconnect() { this.node.disconnect(); }

  // Loads a module (the bytes are copied); resolves to { duration }.
  load(data) {
    const bytes = data instanceof ArrayBuffer ? data.slice(0) : data.slice().buffer;
    return this.request('load', { bytes }, [bytes]);
  }
  play() { return this.request('play'); }
  pause() { return this.request('pause'); }
  seek(seconds) { return this.request('seek', { seconds }); }
  // { exact, interpolation ('nearest'..'sinc'), ramping, separation (0..200
  // or 'design'), repeat (0, N or Infinity) }
  settings(s) {
    return this.request('settings', {
      exact: !!s.exact, interpolation: s.interpolation ?? 'sinc', ramping: s.ramping ?? true,
      separation: s.separation ?? 100, repeat: s.repeat ?? 0,
    });
  }
  mute(channel, muted = true) { return this.request('mute', { channel, muted }); }
}

// Makes a player node on `context` (an AudioContext or OfflineAudioContext).
// `wasmBytes` defaults to build/zqplayer.wasm fetched beside this module.
export async function createPlayerNode(context, { wasmBytes = null } = {}) {
  const bytes = wasmBytes ?? await ZqWasm.fetchBytes();
  await context.audioWorklet.addModule(new URL('./zqplayer-worklet.mjs', import.meta.url));
  const node = new AudioWorkletNode(context, 'zqplayer', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: { wasm: bytes },
  });
  return new PlayerNode(node);
}
