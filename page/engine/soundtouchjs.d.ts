// Types for the parts of soundtouchjs the engine uses (the package ships none).
declare module 'soundtouchjs' {
  /** Anything the filter can read interleaved stereo frames from. */
  export interface SoundTouchSource {
    /**
     * Copies at most numFrames interleaved stereo frames, starting at frame
     * `position`, into target and returns how many it copied.
     */
    extract(target: Float32Array, numFrames: number, position: number): number;
  }

  export class SoundTouch {
    constructor();
    tempo: number;
    rate: number;
    pitch: number;
    clear(): void;
  }

  export class SimpleFilter {
    constructor(sourceSound: SoundTouchSource, pipe: SoundTouch, callback?: () => void);
    readonly position: number;
    sourcePosition: number;
    /** Pulls up to numFrames interleaved stereo frames; returns how many it wrote. */
    extract(target: Float32Array, numFrames?: number): number;
    clear(): void;
  }
}
