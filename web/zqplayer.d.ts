// Types of zqplayer.mjs: the tracker-module player over its WebAssembly library.

export type InterpolationName = 'nearest' | 'linear' | 'cubic' | 'sinc';
export type ErrorCode =
  | 'ok' | 'cannotRead' | 'notAModule' | 'damaged' | 'tooLarge' | 'outOfMemory' | 'invalidArgument' | 'noSong'
  | 'unknown';
export type ModuleSource = ArrayBuffer | ArrayBufferView | Blob | Response | URL | string;

export declare const Interpolation: Readonly<Record<InterpolationName, number>>;
export declare const InterpolationNames: readonly InterpolationName[];
export declare const SeparationDesign: -1;
export declare const RepeatForever: -1;
export declare const ErrorNumbers: Readonly<Record<Exclude<ErrorCode, 'unknown'>, number>>;
export declare const ErrorCodes: Readonly<{ [K in Exclude<ErrorCode, 'unknown'>]: K }>;

/** An error of the library: `code` names it, `errno` is the library's number. */
export declare class ZqError extends Error {
  constructor(code: number | ErrorCode, message: string);
  readonly name: 'ZqError';
  readonly code: ErrorCode;
  readonly errno: number | null;
}

/** The bytes of a module from an ArrayBuffer, view, Blob/File, Response or URL. */
export declare function moduleBytes(source: ModuleSource): Promise<Uint8Array>;

export interface Snapshot {
  snapshot: ArrayBuffer;
  /** Bytes of `snapshot` in use (the whole buffer when left out). */
  length?: number;
}

export interface Restoring {
  readonly instance: ZqWasm;
  step(bytes?: number): boolean;
}

/** One instance of the library: its memory and exports. */
export declare class ZqWasm {
  static fromBytes(bytes: BufferSource): ZqWasm;
  static load(source?: WebAssembly.Module | BufferSource | URL | string): Promise<ZqWasm>;
  static fetchBytes(source?: URL | string): Promise<ArrayBuffer | Uint8Array>;
  static restoring(module: WebAssembly.Module, snapshot: Snapshot, target?: ZqWasm | null): Restoring;
  constructor(module: WebAssembly.Module);
  readonly module: WebAssembly.Module;
  readonly memory: WebAssembly.Memory;
  /** True after the library aborted (out of memory): make a new instance. */
  broken: boolean;
  readonly version: string;
  errorMessage(code: number | ErrorCode): string;
  snapshot(into?: ArrayBuffer | null): Snapshot;
}

export interface Position {
  time: number;
  order: number;
  pattern: number;
  row: number;
  speed: number;
  tempo: number;
}

export interface SampleInfo {
  name: string;
  length: number;
  loopStart: number;
  loopEnd: number;
  loop: 'none' | 'forward' | 'pingpong';
  bits: number;
  compressed: boolean;
}

export interface Metadata {
  format: string;
  title: string;
  message: string;
  duration: number | null;
  channels: number;
  orders: number[];
  patterns: number;
  sampleCount: number;
  instrumentCount: number;
  samples: SampleInfo[];
  instruments: (string | null)[];
  speed: number;
  tempo: number;
  globalVolume: number;
  mixingVolume: number;
  linearSlides: boolean;
  subsongs: SubsongInfo[];
}

export interface SubsongInfo {
  firstOrder: number;
  /** Seconds of one pass, or null when unknown. */
  duration: number | null;
  speed: number;
  tempo: number;
}

export interface ChannelState {
  sounding: boolean;
  note: number;
  instrument: number;
  volume: number;
}

export interface PatternCell {
  /** 1..120 (1 = the lowest C), 0 none, 252 note off, 254 note cut. */
  note: number;
  instrument: number;
  /** The volume-column byte as the song holds it. */
  volume: number;
  /** 0 none, 1..26 the letters A..Z, 27..32 MOD/XM commands without a letter. */
  effect: number;
  parameter: number;
}

export interface Handover {
  handle: number;
  channels: number;
  rate: number;
  scratch: number;
  block: number;
  blockFrames: number;
}

/** One song: a library handle with its settings. */
export declare class Player {
  constructor(wasm: ZqWasm);
  static adopt(wasm: ZqWasm, handover: Handover): Player;
  readonly wasm: ZqWasm;
  readonly rate: number;
  readonly channels: number;
  readonly handover: Handover;
  destroy(): void;
  load(data: ArrayBuffer | ArrayBufferView): void;
  readonly hasSong: boolean;

  setOutput(rate: number, channels?: 1 | 2): void;
  setInterpolation(mode: InterpolationName | number): void;
  setRamping(on: boolean): void;
  setSeparation(percent: number | 'design'): void;
  setExact(): void;
  setRepeat(count: number): void;
  readonly settings: {
    rate: number; channels: number; interpolation: InterpolationName; ramping: boolean;
    separation: number | 'design'; exact: boolean; repeat: number;
  };

  setGain(decibels: number): void;
  readonly gain: number;
  setTempoFactor(factor: number): void;
  readonly tempoFactor: number;
  setPitchFactor(factor: number): void;
  readonly pitchFactor: number;
  queueOrder(order: number): void;
  readonly queuedOrder: number;

  render(out: Float32Array): number;
  renderS16(out: Int16Array): number;
  renderPlanar(left: Float32Array, right?: Float32Array | null): number;

  readonly duration: number | null;
  readonly time: number;
  readonly position: Position;
  seek(seconds: number): void;
  seekOrder(order: number, row?: number): void;

  readonly format: string;
  readonly title: string;
  readonly message: string;
  readonly channelCount: number;
  sampleInfo(slot: number): SampleInfo;
  metadata(): Metadata;

  readonly subsongCount: number;
  readonly subsong: number;
  subsongInfo(subsong: number): SubsongInfo;
  selectSubsong(subsong: number): void;

  patternRows(pattern: number): number;
  patternCell<T extends object = PatternCell>(pattern: number, row: number, channel: number, into?: T): T & PatternCell;
  /** The cell in the notation of the song's own tracker, e.g. "C-4 01 40 F06". */
  formatCell(pattern: number, row: number, channel: number): string;

  channelState<T extends object = ChannelState>(channel: number, into?: T): T & ChannelState;
  mute(channel: number, muted?: boolean): void;
  muted(channel: number): boolean;
}
