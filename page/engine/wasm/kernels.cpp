// The analysis's hot loops as WebAssembly: the band envelopes, the split
// envelopes and the per-hit spectrum. Each is the engine's TypeScript loop
// operation for operation (doubles where it uses numbers, a float store
// where it stores into a Float32Array or calls Math.fround), so the results
// are bit for bit the same. Built freestanding (no libc) with
// -ffp-contract=off: a fused multiply-add would change the last bits.
//
// The page streams the mono mix in through `input` one chunk at a time, so
// no call needs memory the size of the signal. Coefficients and tables come
// from the page, which computes them with its own exp, sin and cos.
//
// One instance serves one thread; calls never interleave.

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace {

constexpr int HOP = 256;
constexpr int FRAME = 512;
/** Samples per streamed chunk: a whole number of hops. */
constexpr int CHUNK = 64 * HOP;
constexpr int FFT_SIZE = 2048;

inline double jsMax(double a, double b) { return __builtin_wasm_max_f64(a, b); }
/**
 * Math.max(peak, a) for a ≥ 0 or NaN and peak ≥ 0 or NaN, as a select: a NaN
 * wins and then stays (f64.max costs branches in some engines' code).
 */
[[maybe_unused]] inline double peakMax(double peak, double a) { return ((a > peak) | (a != a)) ? a : peak; }
inline double jsMin(double a, double b) { return __builtin_wasm_min_f64(a, b); }
inline double fround(double x) { return static_cast<double>(static_cast<float>(x)); }
inline double abs64(double x) { return __builtin_fabs(x); }
inline double sqrt64(double x) { return __builtin_sqrt(x); }
inline double floor64(double x) { return __builtin_floor(x); }

float input[CHUNK];
/** Two channels' samples, copied in by the page, that mix into `input`. */
float staged[2][CHUNK];
/** Running channel sums of a mix of more than two channels. */
double channelSums[CHUNK];

// ---- Band envelopes -------------------------------------------------------

/** Set by the page before a run: the one-pole factors, then the biquads' b0, a0, a1, a2 (kick, hat). */
double bandParams[11];

struct BandRun {
  int n, frames, bins, end, noBin;
  int b, start;
  double *low, *mid, *high, *kick, *hat, *peaks, *tone;
  double yLow, yHigh, yTone;
  double kap1, kap2, kay1, kay2, kbp1, kbp2, kby1, kby2;
  double hap1, hap2, hay1, hay2, hbp1, hbp2, hby1, hby2;
  double pLow, pMid, pHigh, pKick, pHat;
  int h, binEnd;
  double peak, binLow, binTotal, largest;
};
BandRun R;

/** Frame sums of one hop: the previous hop's frame (p*) and this hop's (c*). */
struct Sums {
  double pLow, pMid, pHigh, pKick, pHat;
  double cLow, cMid, cHigh, cKick, cHat;
};

/** Samples [i, segEnd) of the current block, filters and sums; `withBins` adds the overview's per-bin values. */
template <bool withBins>
inline void bandSegment(const float* block, int i, int segEnd, int blockStart, Sums& s) {
  const double cLow = bandParams[0], cHigh = bandParams[1], cTone = bandParams[2];
  const double kb0 = bandParams[3], ka0 = bandParams[4], ka1 = bandParams[5], ka2 = bandParams[6];
  const double hb0 = bandParams[7], ha0 = bandParams[8], ha1 = bandParams[9], ha2 = bandParams[10];
  double yLow = R.yLow, yHigh = R.yHigh, yTone = R.yTone;
  double kap1 = R.kap1, kap2 = R.kap2, kay1 = R.kay1, kay2 = R.kay2;
  double kbp1 = R.kbp1, kbp2 = R.kbp2, kby1 = R.kby1, kby2 = R.kby2;
  double hap1 = R.hap1, hap2 = R.hap2, hay1 = R.hay1, hay2 = R.hay2;
  double hbp1 = R.hbp1, hbp2 = R.hbp2, hby1 = R.hby1, hby2 = R.hby2;
  double peak = R.peak, binLow = R.binLow, binTotal = R.binTotal;
  double pLow = s.pLow, pMid = s.pMid, pHigh = s.pHigh, pKick = s.pKick, pHat = s.pHat;
  double cLowS = s.cLow, cMidS = s.cMid, cHighS = s.cHigh, cKickS = s.cKick, cHatS = s.cHat;
  for (int j = i - blockStart, stop = segEnd - blockStart; j < stop; j++) {
    const double m = block[j];
    yLow += cLow * (m - yLow);
    yHigh += cHigh * (m - yHigh);
    const double l = fround(yLow);
    const double l4 = fround(yHigh);
    const double md = fround(l4 - l);
    const double hi = fround(m - l4);

    const double kp = kb0 * m;
    const double ka = (kp + (kap1 + kap1) + kap2 - ka1 * kay1 - ka2 * kay2) / ka0;
    kap2 = kap1; kap1 = kp; kay2 = kay1; kay1 = ka;
    const double kq = kb0 * fround(ka);
    const double kb = (kq + (kbp1 + kbp1) + kbp2 - ka1 * kby1 - ka2 * kby2) / ka0;
    kbp2 = kbp1; kbp1 = kq; kby2 = kby1; kby1 = kb;
    const double k = fround(kb);

    const double hp = hb0 * m;
    const double ha = (hp - (hap1 + hap1) + hap2 - ha1 * hay1 - ha2 * hay2) / ha0;
    hap2 = hap1; hap1 = hp; hay2 = hay1; hay1 = ha;
    const double hq = hb0 * fround(ha);
    const double hb = (hq - (hbp1 + hbp1) + hbp2 - ha1 * hby1 - ha2 * hby2) / ha0;
    hbp2 = hbp1; hbp1 = hq; hby2 = hby1; hby1 = hb;
    const double t = fround(hb);

    const double sl = l * l, sm = md * md, sh = hi * hi, sk = k * k, st = t * t;
    pLow += sl; pMid += sm; pHigh += sh; pKick += sk; pHat += st;
    cLowS += sl; cMidS += sm; cHighS += sh; cKickS += sk; cHatS += st;

    if (withBins) {
      yTone += cTone * (m - yTone);
      const double lt = fround(yTone);
      peak = peakMax(peak, abs64(m));
      binLow += lt * lt;
      binTotal += m * m;
    }
  }
  R.yLow = yLow; R.yHigh = yHigh; R.yTone = yTone;
  R.kap1 = kap1; R.kap2 = kap2; R.kay1 = kay1; R.kay2 = kay2;
  R.kbp1 = kbp1; R.kbp2 = kbp2; R.kby1 = kby1; R.kby2 = kby2;
  R.hap1 = hap1; R.hap2 = hap2; R.hay1 = hay1; R.hay2 = hay2;
  R.hbp1 = hbp1; R.hbp2 = hbp2; R.hby1 = hby1; R.hby2 = hby2;
  R.peak = peak; R.binLow = binLow; R.binTotal = binTotal;
  s.pLow = pLow; s.pMid = pMid; s.pHigh = pHigh; s.pKick = pKick; s.pHat = pHat;
  s.cLow = cLowS; s.cMid = cMidS; s.cHigh = cHighS; s.cKick = cKickS; s.cHat = cHatS;
}

#ifdef __wasm_simd128__
/**
 * Both lanes rounded to float and back, as two instructions: written with the
 * intrinsics, the optimiser turns the pair into four scalar conversions.
 */
inline v128_t fround2(v128_t v) {
  v128_t r;
  __asm__("local.get %1\n\tf32x4.demote_zero_f64x2\n\tf64x2.promote_low_f32x4\n\tlocal.set %0" : "=r"(r) : "r"(v));
  return r;
}

/**
 * bandSegment with two lanes: the one-poles (low, high), each biquad stage
 * of (kick, hat), and the sums (mid, high), (kick, hat). Every lane does its
 * own filter's operations in the same order; a − b is computed as
 * a + (−b), which IEEE arithmetic defines to be the same.
 */
template <bool withBins>
inline void bandSegmentSimd(const float* block, int i, int segEnd, int blockStart, Sums& s) {
  const v128_t c1 = wasm_f64x2_make(bandParams[0], bandParams[1]);
  const double cTone = bandParams[2];
  const v128_t b0 = wasm_f64x2_make(bandParams[3], bandParams[7]);
  const v128_t a0 = wasm_f64x2_make(bandParams[4], bandParams[8]);
  const v128_t a1 = wasm_f64x2_make(bandParams[5], bandParams[9]);
  const v128_t a2 = wasm_f64x2_make(bandParams[6], bandParams[10]);
  // The kick adds b1·x1 = 2·b0·x1, the hat subtracts it.
  const v128_t hatSign = wasm_i64x2_make(0, static_cast<long long>(0x8000000000000000ull));
  v128_t y = wasm_f64x2_make(R.yLow, R.yHigh);
  v128_t ap1 = wasm_f64x2_make(R.kap1, R.hap1), ap2 = wasm_f64x2_make(R.kap2, R.hap2);
  v128_t ay1 = wasm_f64x2_make(R.kay1, R.hay1), ay2 = wasm_f64x2_make(R.kay2, R.hay2);
  v128_t bp1 = wasm_f64x2_make(R.kbp1, R.hbp1), bp2 = wasm_f64x2_make(R.kbp2, R.hbp2);
  v128_t by1 = wasm_f64x2_make(R.kby1, R.hby1), by2 = wasm_f64x2_make(R.kby2, R.hby2);
  double yTone = R.yTone;
  v128_t bin = wasm_f64x2_make(R.binLow, R.binTotal);
  double pLow = s.pLow, cLowS = s.cLow;
  v128_t pMH = wasm_f64x2_make(s.pMid, s.pHigh), pKH = wasm_f64x2_make(s.pKick, s.pHat);
  v128_t cMH = wasm_f64x2_make(s.cMid, s.cHigh), cKH = wasm_f64x2_make(s.cKick, s.cHat);
  for (int j = i - blockStart, stop = segEnd - blockStart; j < stop; j++) {
    const double m = block[j];
    const v128_t mv = wasm_f64x2_splat(m);
    y = wasm_f64x2_add(y, wasm_f64x2_mul(c1, wasm_f64x2_sub(mv, y)));
    const v128_t ll4 = fround2(y);
    // (l4 − l, m − l4)
    const v128_t mdhi = fround2(wasm_f64x2_sub(wasm_i64x2_shuffle(ll4, mv, 1, 2), ll4));

    const v128_t p = wasm_f64x2_mul(b0, mv);
    v128_t t = wasm_f64x2_add(p, wasm_v128_xor(wasm_f64x2_add(ap1, ap1), hatSign));
    t = wasm_f64x2_add(t, ap2);
    t = wasm_f64x2_sub(t, wasm_f64x2_mul(a1, ay1));
    t = wasm_f64x2_sub(t, wasm_f64x2_mul(a2, ay2));
    const v128_t ya = wasm_f64x2_div(t, a0);
    ap2 = ap1; ap1 = p; ay2 = ay1; ay1 = ya;

    const v128_t q = wasm_f64x2_mul(b0, fround2(ya));
    v128_t u = wasm_f64x2_add(q, wasm_v128_xor(wasm_f64x2_add(bp1, bp1), hatSign));
    u = wasm_f64x2_add(u, bp2);
    u = wasm_f64x2_sub(u, wasm_f64x2_mul(a1, by1));
    u = wasm_f64x2_sub(u, wasm_f64x2_mul(a2, by2));
    const v128_t yb = wasm_f64x2_div(u, a0);
    bp2 = bp1; bp1 = q; by2 = by1; by1 = yb;
    const v128_t kt = fround2(yb);

    const double l = wasm_f64x2_extract_lane(ll4, 0);
    const double sl = l * l;
    const v128_t smh = wasm_f64x2_mul(mdhi, mdhi);
    const v128_t skh = wasm_f64x2_mul(kt, kt);
    pLow += sl; pMH = wasm_f64x2_add(pMH, smh); pKH = wasm_f64x2_add(pKH, skh);
    cLowS += sl; cMH = wasm_f64x2_add(cMH, smh); cKH = wasm_f64x2_add(cKH, skh);

    if (withBins) {
      yTone += cTone * (m - yTone);
      const v128_t ltm = wasm_f64x2_make(fround(yTone), m);
      bin = wasm_f64x2_add(bin, wasm_f64x2_mul(ltm, ltm));
    }
  }
  R.yLow = wasm_f64x2_extract_lane(y, 0); R.yHigh = wasm_f64x2_extract_lane(y, 1); R.yTone = yTone;
  R.kap1 = wasm_f64x2_extract_lane(ap1, 0); R.hap1 = wasm_f64x2_extract_lane(ap1, 1);
  R.kap2 = wasm_f64x2_extract_lane(ap2, 0); R.hap2 = wasm_f64x2_extract_lane(ap2, 1);
  R.kay1 = wasm_f64x2_extract_lane(ay1, 0); R.hay1 = wasm_f64x2_extract_lane(ay1, 1);
  R.kay2 = wasm_f64x2_extract_lane(ay2, 0); R.hay2 = wasm_f64x2_extract_lane(ay2, 1);
  R.kbp1 = wasm_f64x2_extract_lane(bp1, 0); R.hbp1 = wasm_f64x2_extract_lane(bp1, 1);
  R.kbp2 = wasm_f64x2_extract_lane(bp2, 0); R.hbp2 = wasm_f64x2_extract_lane(bp2, 1);
  R.kby1 = wasm_f64x2_extract_lane(by1, 0); R.hby1 = wasm_f64x2_extract_lane(by1, 1);
  R.kby2 = wasm_f64x2_extract_lane(by2, 0); R.hby2 = wasm_f64x2_extract_lane(by2, 1);
  R.binLow = wasm_f64x2_extract_lane(bin, 0); R.binTotal = wasm_f64x2_extract_lane(bin, 1);
  s.pLow = pLow; s.pMid = wasm_f64x2_extract_lane(pMH, 0); s.pHigh = wasm_f64x2_extract_lane(pMH, 1);
  s.pKick = wasm_f64x2_extract_lane(pKH, 0); s.pHat = wasm_f64x2_extract_lane(pKH, 1);
  s.cLow = cLowS; s.cMid = wasm_f64x2_extract_lane(cMH, 0); s.cHigh = wasm_f64x2_extract_lane(cMH, 1);
  s.cKick = wasm_f64x2_extract_lane(cKH, 0); s.cHat = wasm_f64x2_extract_lane(cKH, 1);
}

/**
 * The overview peak after samples x[0..count): Math.max of the peak and every
 * |x|, four at a time (max over floats is max over their doubles; a NaN wins
 * either way).
 */
inline double segmentPeak(const float* x, int count, double peak) {
  v128_t acc = wasm_f32x4_splat(0);
  int j = 0;
  for (; j + 4 <= count; j += 4) acc = wasm_f32x4_max(acc, wasm_f32x4_abs(wasm_v128_load(x + j)));
  peak = jsMax(peak, wasm_f32x4_extract_lane(acc, 0));
  peak = jsMax(peak, wasm_f32x4_extract_lane(acc, 1));
  peak = jsMax(peak, wasm_f32x4_extract_lane(acc, 2));
  peak = jsMax(peak, wasm_f32x4_extract_lane(acc, 3));
  for (; j < count; j++) peak = jsMax(peak, abs64(x[j]));
  return peak;
}
#define BAND_SEGMENT bandSegmentSimd
#define SEGMENT_PEAK(x, count) (R.peak = segmentPeak((x), (count), R.peak))
#else
#define BAND_SEGMENT bandSegment
#define SEGMENT_PEAK(x, count) ((void)0)
#endif

/** One hop block [start, stop) read from block[0..). Not inlined: the page's engine swaps in its optimised code between calls. */
__attribute__((noinline)) void bandBlock(const float* block, int start, int stop) {
  Sums s = {R.pLow, R.pMid, R.pHigh, R.pKick, R.pHat, 0, 0, 0, 0, 0};
  int i = start;
  if (R.bins == 0) {
    BAND_SEGMENT<false>(block, i, stop, start, s);
  } else {
    while (i < stop) {
      const int segEnd = R.binEnd < stop ? R.binEnd : stop;
      BAND_SEGMENT<true>(block, i, segEnd, start, s);
      SEGMENT_PEAK(block + (i - start), segEnd - i);
      i = segEnd;
      if (i == R.binEnd) {
        R.peaks[R.h] = R.peak;
        R.tone[R.h] = R.binTotal > 0 ? jsMin(1, jsMax(0, 1 - R.binLow / R.binTotal)) : 0.5;
        if (R.peak > R.largest) R.largest = R.peak;
        R.peak = 0;
        R.binLow = 0;
        R.binTotal = 0;
        R.h++;
        if (R.h < R.bins) {
          const int next = static_cast<int>(floor64((static_cast<double>(R.h + 1) * R.n) / R.bins));
          R.binEnd = i + 1 > next ? i + 1 : next;
        } else {
          R.binEnd = R.noBin;
        }
      }
    }
  }
  const int b = R.b;
  const int done = b - 1;
  if (done >= 0 && done < R.frames) {
    const int frameEnd = R.n < done * HOP + FRAME ? R.n : done * HOP + FRAME;
    const int c = frameEnd - done * HOP;
    const double count = c > 1 ? c : 1;
    R.low[done] = sqrt64(s.pLow / count);
    R.mid[done] = sqrt64(s.pMid / count);
    R.high[done] = sqrt64(s.pHigh / count);
    R.kick[done] = sqrt64(s.pKick / count);
    R.hat[done] = sqrt64(s.pHat / count);
  }
  R.pLow = s.cLow; R.pMid = s.cMid; R.pHigh = s.cHigh; R.pKick = s.cKick; R.pHat = s.cHat;
  if (stop == R.n && b < R.frames) {
    const int c = R.n - b * HOP;
    const double count = c > 1 ? c : 1;
    R.low[b] = sqrt64(R.pLow / count);
    R.mid[b] = sqrt64(R.pMid / count);
    R.high[b] = sqrt64(R.pHigh / count);
    R.kick[b] = sqrt64(R.pKick / count);
    R.hat[b] = sqrt64(R.pHat / count);
  }
  R.b = b + 1;
}

// ---- Split envelopes ------------------------------------------------------

double splitParams[2];

struct SplitRun {
  int n, frames, end, b, start;
  double *low, *mid, *high;
  double yLow, yHigh, pLow, pMid, pHigh;
};
SplitRun S;

__attribute__((noinline)) void splitBlock(const float* block, int len) {
  const double cLow = splitParams[0], cHigh = splitParams[1];
  double yLow = S.yLow, yHigh = S.yHigh;
  double pLow = S.pLow, pMid = S.pMid, pHigh = S.pHigh;
  double cLowS = 0, cMidS = 0, cHighS = 0;
  for (int j = 0; j < len; j++) {
    const double m = block[j];
    yLow += cLow * (m - yLow);
    yHigh += cHigh * (m - yHigh);
    const double l = fround(yLow);
    const double l4 = fround(yHigh);
    const double md = fround(l4 - l);
    const double hi = fround(m - l4);
    const double sl = l * l, sm = md * md, sh = hi * hi;
    pLow += sl; pMid += sm; pHigh += sh;
    cLowS += sl; cMidS += sm; cHighS += sh;
  }
  S.yLow = yLow; S.yHigh = yHigh;
  const int b = S.b;
  const int done = b - 1;
  if (done >= 0 && done < S.frames) {
    const int frameEnd = S.n < done * HOP + FRAME ? S.n : done * HOP + FRAME;
    const int c = frameEnd - done * HOP;
    const double count = c > 1 ? c : 1;
    S.low[done] = sqrt64(pLow / count);
    S.mid[done] = sqrt64(pMid / count);
    S.high[done] = sqrt64(pHigh / count);
  }
  S.pLow = cLowS; S.pMid = cMidS; S.pHigh = cHighS;
  if (S.start + len == S.n && b < S.frames) {
    const int c = S.n - b * HOP;
    const double count = c > 1 ? c : 1;
    S.low[b] = sqrt64(S.pLow / count);
    S.mid[b] = sqrt64(S.pMid / count);
    S.high[b] = sqrt64(S.pHigh / count);
  }
  S.b = b + 1;
  S.start += len;
}

// ---- Hit spectrum ---------------------------------------------------------

double window[FFT_SIZE];
/** Stage m keeps its m/2 twiddles at m/2 − 1. */
double twRe[FFT_SIZE - 1];
double twIm[FFT_SIZE - 1];
unsigned rev[FFT_SIZE];
float re[FFT_SIZE];
float im[FFT_SIZE];
float power[FFT_SIZE / 2];
/** Band bin ranges (low, high inclusive) of sub, body, crack and air. */
int bandRanges[8];
/** Power sums of the four bands, then the centroid's weighted sum and total. */
double spectrumOut[6];

/** Windowing, bit reversal and stages 2 and 4 in one loop. */
__attribute__((noinline)) void windowedFirstStages(const float* frame) {
  constexpr int quarter = FFT_SIZE >> 2;
  const double wRe = twRe[2];
  const double wIm = twIm[2];
  for (int i = 0; i < FFT_SIZE; i += 4) {
    const unsigned r0 = rev[i];
    const unsigned r1 = r0 + 2 * quarter;
    const unsigned r2 = r0 + quarter;
    const unsigned r3 = r1 + quarter;
    const double x0 = fround(frame[r0] * window[r0]);
    const double x1 = fround(frame[r1] * window[r1]);
    const double x2 = fround(frame[r2] * window[r2]);
    const double x3 = fround(frame[r3] * window[r3]);
    const double a0 = fround(x0 + x1);
    const double a1 = fround(x0 - x1);
    const double a2 = fround(x2 + x3);
    const double a3 = fround(x2 - x3);
    const double tr = a3 * wRe;
    const double ti = a3 * wIm;
    re[i] = static_cast<float>(a0 + a2);
    im[i] = 0;
    re[i + 2] = static_cast<float>(a0 - a2);
    im[i + 2] = 0;
    re[i + 1] = static_cast<float>(a1 + tr);
    im[i + 1] = static_cast<float>(ti);
    re[i + 3] = static_cast<float>(a1 - tr);
    im[i + 3] = static_cast<float>(-ti);
  }
}

/** Stages m and 2m over groups of four points. */
[[maybe_unused]] __attribute__((noinline)) void doubleStage(int m) {
  const int h = m >> 1;
  const int base1 = h - 1;
  const int base2 = m - 1;
  for (int start = 0; start < FFT_SIZE; start += 2 * m) {
    for (int j = 0; j < h; j++) {
      const int a = start + j;
      const int b = a + h;
      const int c = a + m;
      const int d = c + h;
      const double w1r = twRe[base1 + j];
      const double w1i = twIm[base1 + j];
      const double ar = re[a], ai = im[a], br = re[b], bi = im[b];
      const double cr = re[c], ci = im[c], dr = re[d], di = im[d];
      const double t1r = br * w1r - bi * w1i;
      const double t1i = br * w1i + bi * w1r;
      const double a1r = fround(ar + t1r);
      const double a1i = fround(ai + t1i);
      const double b1r = fround(ar - t1r);
      const double b1i = fround(ai - t1i);
      const double t2r = dr * w1r - di * w1i;
      const double t2i = dr * w1i + di * w1r;
      const double c1r = fround(cr + t2r);
      const double c1i = fround(ci + t2i);
      const double d1r = fround(cr - t2r);
      const double d1i = fround(ci - t2i);
      const double w2r = twRe[base2 + j];
      const double w2i = twIm[base2 + j];
      const double t3r = c1r * w2r - c1i * w2i;
      const double t3i = c1r * w2i + c1i * w2r;
      re[a] = static_cast<float>(a1r + t3r);
      im[a] = static_cast<float>(a1i + t3i);
      re[c] = static_cast<float>(a1r - t3r);
      im[c] = static_cast<float>(a1i - t3i);
      const double w3r = twRe[base2 + j + h];
      const double w3i = twIm[base2 + j + h];
      const double t4r = d1r * w3r - d1i * w3i;
      const double t4i = d1r * w3i + d1i * w3r;
      re[b] = static_cast<float>(b1r + t4r);
      im[b] = static_cast<float>(b1i + t4i);
      re[d] = static_cast<float>(b1r - t4r);
      im[d] = static_cast<float>(b1i - t4i);
    }
  }
}

/** The last stage, only the sum half of each butterfly, straight into the power of each bin. */
[[maybe_unused]] __attribute__((noinline)) void lastStagePower() {
  constexpr int half = FFT_SIZE >> 1;
  constexpr int base = half - 1;
  {
    const double r = fround(static_cast<double>(re[0]) + re[half]);
    const double q = fround(static_cast<double>(im[0]) + im[half]);
    power[0] = static_cast<float>(r * r + q * q);
  }
  for (int j = 1; j < half; j++) {
    const double wRe = twRe[base + j];
    const double wIm = twIm[base + j];
    const double xr = re[j + half];
    const double xi = im[j + half];
    const double r = fround(re[j] + (xr * wRe - xi * wIm));
    const double q = fround(im[j] + (xr * wIm + xi * wRe));
    power[j] = static_cast<float>(r * r + q * q);
  }
}

#ifdef __wasm_simd128__
/** Two floats from p as doubles. */
inline v128_t load2(const float* p) { return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p)); }
/** Two doubles stored as floats at p. */
inline void store2(float* p, v128_t v) { wasm_v128_store64_lane(p, wasm_f32x4_demote_f64x2_zero(v), 0); }
inline v128_t add(v128_t a, v128_t b) { return wasm_f64x2_add(a, b); }
inline v128_t sub(v128_t a, v128_t b) { return wasm_f64x2_sub(a, b); }
inline v128_t mul(v128_t a, v128_t b) { return wasm_f64x2_mul(a, b); }

/** doubleStage for butterflies j and j + 1 in the two lanes. */
__attribute__((noinline)) void doubleStageSimd(int m) {
  const int h = m >> 1;
  const int base1 = h - 1;
  const int base2 = m - 1;
  for (int start = 0; start < FFT_SIZE; start += 2 * m) {
    for (int j = 0; j < h; j += 2) {
      const int a = start + j;
      const int b = a + h;
      const int c = a + m;
      const int d = c + h;
      const v128_t w1r = wasm_v128_load(twRe + base1 + j);
      const v128_t w1i = wasm_v128_load(twIm + base1 + j);
      const v128_t ar = load2(re + a), ai = load2(im + a), br = load2(re + b), bi = load2(im + b);
      const v128_t cr = load2(re + c), ci = load2(im + c), dr = load2(re + d), di = load2(im + d);
      const v128_t t1r = sub(mul(br, w1r), mul(bi, w1i));
      const v128_t t1i = add(mul(br, w1i), mul(bi, w1r));
      const v128_t a1r = fround2(add(ar, t1r));
      const v128_t a1i = fround2(add(ai, t1i));
      const v128_t b1r = fround2(sub(ar, t1r));
      const v128_t b1i = fround2(sub(ai, t1i));
      const v128_t t2r = sub(mul(dr, w1r), mul(di, w1i));
      const v128_t t2i = add(mul(dr, w1i), mul(di, w1r));
      const v128_t c1r = fround2(add(cr, t2r));
      const v128_t c1i = fround2(add(ci, t2i));
      const v128_t d1r = fround2(sub(cr, t2r));
      const v128_t d1i = fround2(sub(ci, t2i));
      const v128_t w2r = wasm_v128_load(twRe + base2 + j);
      const v128_t w2i = wasm_v128_load(twIm + base2 + j);
      const v128_t t3r = sub(mul(c1r, w2r), mul(c1i, w2i));
      const v128_t t3i = add(mul(c1r, w2i), mul(c1i, w2r));
      store2(re + a, add(a1r, t3r));
      store2(im + a, add(a1i, t3i));
      store2(re + c, sub(a1r, t3r));
      store2(im + c, sub(a1i, t3i));
      const v128_t w3r = wasm_v128_load(twRe + base2 + j + h);
      const v128_t w3i = wasm_v128_load(twIm + base2 + j + h);
      const v128_t t4r = sub(mul(d1r, w3r), mul(d1i, w3i));
      const v128_t t4i = add(mul(d1r, w3i), mul(d1i, w3r));
      store2(re + b, add(b1r, t4r));
      store2(im + b, add(b1i, t4i));
      store2(re + d, sub(b1r, t4r));
      store2(im + d, sub(b1i, t4i));
    }
  }
}

/** lastStagePower for bins j and j + 1 in the two lanes, from bin 1; bin 0 and the last bin alone. */
__attribute__((noinline)) void lastStagePowerSimd() {
  constexpr int half = FFT_SIZE >> 1;
  constexpr int base = half - 1;
  {
    const double r = fround(static_cast<double>(re[0]) + re[half]);
    const double q = fround(static_cast<double>(im[0]) + im[half]);
    power[0] = static_cast<float>(r * r + q * q);
  }
  int j = 1;
  for (; j + 2 <= half; j += 2) {
    const v128_t wRe = wasm_v128_load(twRe + base + j);
    const v128_t wIm = wasm_v128_load(twIm + base + j);
    const v128_t xr = load2(re + j + half);
    const v128_t xi = load2(im + j + half);
    const v128_t r = fround2(add(load2(re + j), sub(mul(xr, wRe), mul(xi, wIm))));
    const v128_t q = fround2(add(load2(im + j), add(mul(xr, wIm), mul(xi, wRe))));
    store2(power + j, add(mul(r, r), mul(q, q)));
  }
  for (; j < half; j++) {
    const double wRe = twRe[base + j];
    const double wIm = twIm[base + j];
    const double xr = re[j + half];
    const double xi = im[j + half];
    const double r = fround(re[j] + (xr * wRe - xi * wIm));
    const double q = fround(im[j] + (xr * wIm + xi * wRe));
    power[j] = static_cast<float>(r * r + q * q);
  }
}
#define DOUBLE_STAGE doubleStageSimd
#define LAST_STAGE_POWER lastStagePowerSimd
#else
#define DOUBLE_STAGE doubleStage
#define LAST_STAGE_POWER lastStagePower
#endif

}  // namespace

extern "C" {

__attribute__((export_name("input"))) float* inputAddress() { return input; }
__attribute__((export_name("staged"))) float* stagedAddress() { return staged[0]; }
__attribute__((export_name("chunk"))) int chunkSamples() { return CHUNK; }
__attribute__((export_name("bandParams"))) double* bandParamsAddress() { return bandParams; }
__attribute__((export_name("splitParams"))) double* splitParamsAddress() { return splitParams; }
__attribute__((export_name("window"))) double* windowAddress() { return window; }
__attribute__((export_name("twRe"))) double* twReAddress() { return twRe; }
__attribute__((export_name("twIm"))) double* twImAddress() { return twIm; }
__attribute__((export_name("rev"))) unsigned* revAddress() { return rev; }
__attribute__((export_name("bandRanges"))) int* bandRangesAddress() { return bandRanges; }
__attribute__((export_name("spectrumOut"))) double* spectrumOutAddress() { return spectrumOut; }

/**
 * input[at + j] = (staged[0][j] + staged[1][j]) · scale as a float, for j < count:
 * the mix of two channels, the sum a double as in the page's engine.
 */
__attribute__((export_name("mixTwo"))) void mixTwo(int at, int count, double scale) {
  const float* a = staged[0];
  const float* b = staged[1];
  float* out = input + at;
  int j = 0;
#ifdef __wasm_simd128__
  const v128_t sv = wasm_f64x2_splat(scale);
  for (; j + 4 <= count; j += 4) {
    const v128_t va = wasm_v128_load(a + j);
    const v128_t vb = wasm_v128_load(b + j);
    const v128_t lo = wasm_f64x2_mul(wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(va), wasm_f64x2_promote_low_f32x4(vb)), sv);
    const v128_t hi = wasm_f64x2_mul(
        wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(wasm_i64x2_shuffle(va, va, 1, 0)),
                       wasm_f64x2_promote_low_f32x4(wasm_i64x2_shuffle(vb, vb, 1, 0))),
        sv);
    const v128_t packed = wasm_i64x2_shuffle(wasm_f32x4_demote_f64x2_zero(lo), wasm_f32x4_demote_f64x2_zero(hi), 0, 2);
    wasm_v128_store(out + j, packed);
  }
#endif
  for (; j < count; j++) out[j] = static_cast<float>((static_cast<double>(a[j]) + b[j]) * scale);
}

/** Starts a mix of more than two channels: the sums start at 0. */
__attribute__((export_name("mixStart"))) void mixStart(int count) {
  for (int j = 0; j < count; j++) channelSums[j] = 0;
}

/** Adds staged[0][0..count) to the sums, in channel order. */
__attribute__((export_name("mixAdd"))) void mixAdd(int count) {
  for (int j = 0; j < count; j++) channelSums[j] += staged[0][j];
}

/** input[at + j] = sum · scale as a float. */
__attribute__((export_name("mixEnd"))) void mixEnd(int at, int count, double scale) {
  for (int j = 0; j < count; j++) input[at + j] = static_cast<float>(channelSums[j] * scale);
}

/**
 * Starts a band-envelope run over n samples, frames frames and bins overview
 * bins (0: none); out holds 5·frames doubles, then 2·bins (peaks, tone).
 */
__attribute__((export_name("bandBegin"))) void bandBegin(int n, int frames, int bins, double* out) {
  R = BandRun{};
  R.n = n;
  R.frames = frames;
  R.bins = bins;
  const int lastFrameEnd = (frames - 1) * HOP + FRAME;
  R.end = bins > 0 ? n : (n < lastFrameEnd ? n : lastFrameEnd);
  R.noBin = R.end + 1;
  R.low = out;
  R.mid = out + frames;
  R.high = out + 2 * frames;
  R.kick = out + 3 * frames;
  R.hat = out + 4 * frames;
  R.peaks = out + 5 * frames;
  R.tone = R.peaks + bins;
  // Frames the run does not reach stay 0, as in a fresh array.
  __builtin_memset(out, 0, sizeof(double) * (5 * frames + 2 * bins));
  if (bins > 0) {
    const int first = static_cast<int>(floor64(static_cast<double>(n) / bins));
    R.binEnd = first > 1 ? first : 1;
  } else {
    R.binEnd = R.noBin;
  }
}

/** Samples the run still reads. */
__attribute__((export_name("bandEnd"))) int bandEndSample() { return R.end; }

/** The next len samples (a whole number of hops, or the rest) from `input`. */
__attribute__((export_name("bandRun"))) void bandRun(int len) {
  const int from = R.start;
  for (int off = 0; off < len; off += HOP) {
    const int start = from + off;
    const int stop = R.end < start + HOP ? R.end : start + HOP;
    bandBlock(input + off, start, stop);
  }
  R.start = from + len;
}

/** Ends the run: the overview's peaks relative to the largest. */
__attribute__((export_name("bandFinish"))) void bandFinish() {
  if (R.bins > 0 && R.largest > 0) {
    for (int j = 0; j < R.bins; j++) R.peaks[j] /= R.largest;
  }
}

/** Starts a split-envelope run; out holds 3·frames doubles. */
__attribute__((export_name("splitBegin"))) void splitBegin(int n, int frames, double* out) {
  S = SplitRun{};
  S.n = n;
  S.frames = frames;
  const int lastFrameEnd = (frames - 1) * HOP + FRAME;
  S.end = n < lastFrameEnd ? n : lastFrameEnd;
  S.low = out;
  S.mid = out + frames;
  S.high = out + 2 * frames;
  __builtin_memset(out, 0, sizeof(double) * 3 * frames);
}

__attribute__((export_name("splitEnd"))) int splitEndSample() { return S.end; }

__attribute__((export_name("splitRun"))) void splitRun(int len) {
  const int from = S.start;
  for (int off = 0; off < len; off += HOP) {
    const int hopLen = (S.end < from + off + HOP ? S.end : from + off + HOP) - (from + off);
    splitBlock(input + off, hopLen);
  }
}

/** Math.max over 0 and |input[j]| for j < count, in order: NaN when any sample is NaN. */
__attribute__((export_name("peakOf"))) double peakOf(int count) {
#ifdef __wasm_simd128__
  return segmentPeak(input, count, 0);
#else
  double amp = 0;
  for (int j = 0; j < count; j++) amp = jsMax(amp, abs64(input[j]));
  return amp;
#endif
}

/** The power spectrum of input[0..2048) windowed, then its band sums and centroid sums. */
__attribute__((export_name("hitSpectrum"))) void hitSpectrum(double binHz) {
  windowedFirstStages(input);
  for (int m = 8; 2 * m < FFT_SIZE; m <<= 2) DOUBLE_STAGE(m);
  LAST_STAGE_POWER();
  for (int band = 0; band < 4; band++) {
    double sum = 0;
    for (int b = bandRanges[2 * band]; b <= bandRanges[2 * band + 1]; b++) sum += power[b];
    spectrumOut[band] = sum;
  }
  double weighted = 0;
  double total = 0;
  for (int b = 1; b < FFT_SIZE / 2; b++) {
    weighted += static_cast<double>(power[b]) * b * binHz;
    total += power[b];
  }
  spectrumOut[4] = weighted;
  spectrumOut[5] = total;
}

/** Grows the memory to hold `bytes` from the heap's start; returns that start (0 when it cannot grow). */
extern unsigned char __heap_base;
__attribute__((export_name("reserve"))) unsigned char* reserve(unsigned bytes) {
  const unsigned long long base = reinterpret_cast<unsigned long>(&__heap_base);
  const unsigned long long need = base + bytes;
  const unsigned long long have = __builtin_wasm_memory_size(0) * 65536ull;
  if (need > have) {
    const unsigned long long pages = (need - have + 65535) / 65536;
    if (__builtin_wasm_memory_grow(0, pages) < 0) return nullptr;
  }
  return &__heap_base;
}

}  // extern "C"
