// Types of zqplayer-node.mjs: the player as a Web Audio node.
import type { ErrorCodes, Metadata, ModuleSource, Player, Position, ZqError } from './zqplayer.js';

export { ErrorCodes, ZqError };

export interface Settings {
  /** Nearest-frame mixing at 44,100 Hz as the intro plays it (the other settings then do not apply). */
  exact: boolean;
  interpolation: 'nearest' | 'linear' | 'cubic' | 'sinc';
  ramping: boolean;
  /** 0..200 percent, or the intro's own panning. */
  separation: number | 'design';
  /** Repeats after the first pass: 0, N or Infinity. */
  repeat: number;
}

export interface PlayerState extends Position {
  type: 'state';
  playing: boolean;
  ended: boolean;
  /** Each pattern channel's level, 0..1. */
  levels: Float32Array;
}

/** The song's metadata, with the sub-song being played (duration is its own). */
export interface NodeMetadata extends Metadata {
  subsong: number;
}

export interface NodeChannelState {
  sounding: boolean;
  level: number;
  muted: boolean;
}

export interface PlayerNodeEventMap extends AudioWorkletNodeEventMap {
  state: CustomEvent<PlayerState>;
  ended: Event;
  error: CustomEvent<Error>;
}

export interface CreateOptions {
  /** The library: a URL, its bytes or a compiled module (default build/zqplayer.wasm beside the module). */
  wasm?: WebAssembly.Module | BufferSource | URL | string | null;
}

export declare class PlayerNode extends AudioWorkletNode {
  static create(context: BaseAudioContext, options?: CreateOptions): Promise<PlayerNode>;
  constructor(context: BaseAudioContext, module: WebAssembly.Module);

  load(source: ModuleSource): Promise<NodeMetadata>;
  /** Plays a sub-song from its start; resolves to the metadata with its duration. */
  selectSubsong(subsong: number): Promise<NodeMetadata>;
  readonly subsong: number;
  play(): Promise<unknown>;
  pause(): Promise<unknown>;
  seek(seconds: number): Promise<void>;
  seekOrder(order: number, row?: number): Promise<void>;
  settings(changes?: Partial<Settings>): Promise<Settings>;
  readonly currentSettings: Settings;
  setVolume(gain: number): Promise<unknown>;
  /** Game controls: gain in decibels, tempo and pitch factors 0.25..4, an order to go on at. */
  setGain(decibels: number): Promise<unknown>;
  setTempoFactor(factor: number): Promise<unknown>;
  setPitchFactor(factor: number): Promise<unknown>;
  queueOrder(order: number): Promise<unknown>;
  mute(channel: number, muted?: boolean): Promise<unknown>;
  muted(channel: number): boolean;
  solo(channel: number | null): Promise<void>;
  destroy(): void;

  readonly metadata: NodeMetadata | null;
  readonly state: PlayerState | null;
  readonly time: number;
  readonly position: PlayerState | null;
  readonly duration: number | null;
  readonly playing: boolean;
  /** The seek being made, in seconds, or null. */
  readonly seekTarget: number | null;
  channelState(channel: number): NodeChannelState;
  /** The node's main-thread copy of the song (metadata, not for rendering). */
  readonly player: Player;

  addEventListener<K extends keyof PlayerNodeEventMap>(type: K,
    listener: (this: PlayerNode, ev: PlayerNodeEventMap[K]) => unknown, options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject, options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof PlayerNodeEventMap>(type: K,
    listener: (this: PlayerNode, ev: PlayerNodeEventMap[K]) => unknown, options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject, options?: boolean | EventListenerOptions): void;
}

export declare function createPlayerNode(context: BaseAudioContext,
  options?: { wasmBytes?: BufferSource | null; wasm?: CreateOptions['wasm'] }): Promise<PlayerNode>;
