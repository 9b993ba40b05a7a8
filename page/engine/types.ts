// The records the groove analysis produces and every view and writer reads.
// Field order matters: records are built in this order so that serialised
// analyses look the same wherever they come from.

/** The three drum voices: low = kick, mid = snare, high = hat. */
export type Voice = 'low' | 'mid' | 'high';

/** Which detection pass found a hit. */
export type HitOrigin = 'wide' | 'kick' | 'hat';

/** Square roots of summed spectral power in 30–110, 120–550, 900–5000 and 6000–16000 Hz. */
export interface HitBands {
  sub: number;
  body: number;
  crack: number;
  air: number;
}

/** How strongly a hit reads as each voice, 0..1. */
export interface VoiceScores {
  kick: number;
  snare: number;
  hat: number;
}

/** Per-voice detection gains, each ≥ 0; a missing key acts as 1. */
export interface VoiceGains {
  kick: number;
  snare: number;
  hat: number;
}

/** A hit's band magnitudes and its spectral brightness (0..1). */
export interface HitSpectrum {
  bands: HitBands;
  tilt: number;
}

/** The voices a hit sounds: never empty, in the order low, mid, high. */
export interface VoiceDecision {
  primary: Voice;
  voices: Voice[];
}

/** One detected or user-added drum hit. */
export interface Hit {
  /** Seconds from the buffer start. */
  time: number;
  /** Integer 1..127. */
  velocity: number;
  /** Peak absolute mono sample in the 35 ms from the hit. */
  amp: number;
  /** Spectral brightness 0..1. */
  tilt: number;
  /** The hit's main voice. */
  band: Voice;
  /** Every voice that sounds in the hit, in the order low, mid, high. */
  voices: Voice[];
  /** Absent on user-added notes. */
  scores?: VoiceScores;
  /** Absent on user-added notes. */
  origin?: HitOrigin;
  /** Absent on user-added notes. */
  bands?: HitBands;
  /** Velocity 1..127 per voice; only the voices in `voices` are read. */
  vels: Partial<Record<Voice, number>>;
  /** Nearest grid step, ≥ 0. */
  gridIndex: number;
  /** Deviation from the grid line in ms; negative = early. */
  devMs: number;
  /** The same deviation in ticks at 960 per quarter note. */
  devTicks: number;
  /** Index in the base analysis' onsets, −1 for an added note; set by the edit model. */
  srcIdx?: number;
  /** Id of a user-added note; absent on detected hits. */
  addedId?: number;
}

/** A hit as the detector gives it: before the grid fit, always with scores, origin and bands. */
export type DetectedHit = Omit<Hit, 'gridIndex' | 'devMs' | 'devTicks' | 'srcIdx' | 'addedId'> &
  Required<Pick<Hit, 'scores' | 'origin' | 'bands'>>;

/** The user's detection settings; every field optional. */
export interface DetectOptions {
  /** Clamped to 0..1; default 0.5. */
  sensitivity?: number;
  /** Per-voice gains ≥ 0; default 1 each. */
  gains?: Partial<VoiceGains>;
  /** True lets one hit sound several voices; default true. */
  layered?: boolean;
}

/** What the detector returns. */
export interface OnsetDetection {
  /** Sorted by time. */
  onsets: DetectedHit[];
  /** Broadband onset envelope, one value per 256 samples; largest 1 unless all are 0. */
  flux: number[];
  /** Seconds per flux value, 256 / sr. */
  fluxHopSec: number;
}

/** A loop's hits on a fitted grid, with its timing statistics and overview. */
export interface GrooveAnalysis {
  /** Ascending time. */
  onsets: Hit[];
  bpm: number;
  /** Grid steps per beat. */
  gridDiv: number;
  /** Time of grid line 0 in seconds; may be negative. */
  gridPhase: number;
  /** One grid step in seconds, 60 / bpm / gridDiv. */
  stepSec: number;
  /** Grid steps up to the last hit's step, rounded up to whole bars (≥ one bar). */
  steps: number;
  /** Mean off-beat position in percent of a beat; 50 is straight. */
  swingPct: number;
  /** Mean deviation from the grid in ms; negative = ahead. */
  meanDevMs: number;
  /** Population standard deviation of the deviations in ms. */
  tightnessMs: number;
  flux: number[];
  fluxHopSec: number;
  /** 720 overview peaks 0..1, the largest 1 (all 0 for silence). */
  peaksHi: number[];
  /** 720 overview brightness values 0..1. */
  tone: number[];
  /** Buffer length in seconds. */
  duration: number;
}

/** A waveform overview: one peak and one brightness value per bin. */
export interface WaveOverview {
  peaks: number[];
  tone: number[];
}
