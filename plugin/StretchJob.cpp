#include "StretchJob.h"

#include "StretchMemory.h"
#include "StretchPlan.h"
#include "StretchResultWav.h"
#include "StretcherPool.h"
#include "StretchThreads.h"
#include "WavHelpers.h"

#include <juce_events/juce_events.h>

#include <rubberband/RubberBandStretcher.h>

#if JUCE_LINUX
 #include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

int stretchOutputLength (int inLen, double ratio)
{
    if (! (ratio > 0.0) || inLen < 0)
        return 0;

    // Default floating-point rounding: nearest, halves to even.
    const double q = std::nearbyint ((double) inLen / ratio);
    if (! (q <= (double) std::numeric_limits<int>::max()))
        return 0;
    return q < 1.0 ? 1 : (int) q;
}

namespace
{
using RB = RubberBand::RubberBandStretcher;

// Longer results are cut into pieces that run at the same time, one per
// free core and channel (the cost follows the input and output lengths).
// Each join of a steady tone risks a brief dip where the pieces disagree
// in phase; beyond four pieces a channel gains little and the dips add up.
constexpr int maxPiecesPerChannel = 4;
constexpr int maxPieceTasks = 2 * maxPiecesPerChannel;
constexpr double joinRadiusSeconds = 0.1; // input on either side of a cut over which a join may move
constexpr double crossfadeSeconds = 0.02; // long enough to measure how far the pieces agree at a low tone

// The input the exact-length rule needs before any output: the library's
// own latency at this rate and time ratio, read from a real-time stretcher
// (the offline one compensates internally and reports none). Its start pad
// is counted in input samples, its output delay at the playback rate. One
// probe per rate is kept; the time ratio is all that changes.
struct Latency
{
    int startPad = 0, seekLength = 0;
};

std::mutex probeMutex; // guards probes; held while one is asked
std::vector<std::pair<size_t, std::unique_ptr<RB>>> probes;

Latency stretcherLatency (size_t libraryRate, int inLen, int outLen)
{
    const std::lock_guard<std::mutex> lock (probeMutex);
    const double timeRatio = (double) outLen / (double) inLen;
    RB* probe = nullptr;
    for (auto& [rate, p] : probes)
        if (rate == libraryRate)
            probe = p.get();
    if (probe == nullptr)
    {
        if (probes.size() >= 4)
            probes.erase (probes.begin());
        probes.emplace_back (libraryRate, std::make_unique<RB> (libraryRate, 1, RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionThreadingNever,
                                                                  timeRatio));
        probe = probes.back().second.get();
    }
    probe->setTimeRatio (timeRatio);
    const float rate = (float) inLen / (float) outLen;
    const auto pad = probe->getPreferredStartPad();
    return { (int) pad, (int) ((float) pad + rate * (float) probe->getStartDelay()) };
}

// The cores this process may run on.
int usableCores()
{
   #if JUCE_LINUX
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
        return CPU_COUNT (&set);
   #endif
    return (int) juce::jmax (1u, std::thread::hardware_concurrency());
}

// Finished stretchers kept for later pieces and jobs: one per core that can
// run them at once, at most eight (each holds about 2 MB). Defined before
// the stretch threads, so it outlives jobs still running when the module is
// unloaded.
StretcherPool stretchers ((size_t) juce::jlimit (1, 8, usableCores()));

// Where a piece's output goes: result positions [from, to) are written to
// dest[0 .. to - from). Output before the first range is not wanted; the
// piece stops once the last range is full.
struct Destination
{
    int from = 0, to = 0;
    float* dest = nullptr;
};

// Stretches one channel of one piece: len input samples to outLen output
// samples whose first maps to result position outStart, delivered to the
// destinations (in order, contiguous). Whatever the library does not
// produce stays silent.
void stretchPiece (const float* in, int len, int outStart, int outLen, const std::vector<Destination>& destinations, size_t libraryRate)
{
    auto stretcher = stretchers.acquire (libraryRate, (double) outLen / (double) len);

    constexpr int block = 4096;
    stretcher->setExpectedInputDuration ((size_t) len);
    stretcher->setMaxProcessSize (block);

    float spill[block]; // output that is not wanted goes here and is dropped
    const int wantedFrom = destinations.front().from, wantedTo = destinations.back().to;
    int position = outStart; // result position of the next output sample
    size_t next = 0;         // destination that position falls in

    auto drain = [&]
    {
        for (int available = stretcher->available(); available > 0 && position < wantedTo; available = stretcher->available())
        {
            float* target = spill;
            int n = juce::jmin (available, block);
            if (position < wantedFrom)
            {
                n = juce::jmin (n, wantedFrom - position);
            }
            else
            {
                while (position >= destinations[next].to)
                    ++next;
                const auto& d = destinations[next];
                target = d.dest + (position - d.from);
                n = juce::jmin (available, d.to - position);
            }
            const auto got = (int) stretcher->retrieve (&target, (size_t) n);
            if (got <= 0)
                break;
            position += got;
        }
    };

    for (int pos = 0; pos < len && position < wantedTo; pos += block)
    {
        const int n = juce::jmin (block, len - pos);
        const float* chunk = in + pos;
        stretcher->process (&chunk, (size_t) n, pos + n >= len);
        drain();
    }
    drain();

    // Silence for anything the library did not deliver.
    for (const auto& d : destinations)
        if (position < d.to)
        {
            const int from = juce::jmax (position, d.from);
            std::fill (d.dest + (from - d.from), d.dest + (d.to - d.from), 0.0f);
        }

    stretchers.release (std::move (stretcher), libraryRate);
}


StretchThreads stretchThreads { [] (const StretchJob& job) { runStretchJob (job); }, usableCores() };

// Permits taken for helper threads, given back unless handed on.
struct HelperPermits
{
    explicit HelperPermits (int wanted) : count (stretchThreads.takeHelpers (wanted)) {}
    ~HelperPermits() { if (count > 0) stretchThreads.giveBack (count); }
    HelperPermits (const HelperPermits&) = delete;
    HelperPermits& operator= (const HelperPermits&) = delete;

    int handOver() { return std::exchange (count, 0); }

    int count = 0;
};

// Runs every task and returns once all have ended: this thread runs them in
// turn, helped by up to helpers threads whose permits the caller has taken;
// permits not needed are given back. A helper that runs out of tasks goes
// on to the waiting jobs. Rethrows the first failure once all have ended.
void runTogether (std::vector<std::function<void()>>& tasks, int helpers)
{
    struct Shared
    {
        explicit Shared (std::vector<std::function<void()>>& t) : tasks (t), errors (t.size()) {}

        std::vector<std::function<void()>>& tasks;
        std::vector<std::exception_ptr> errors; // errors[i]: by the thread that ran task i; read by the caller once all have ended
        std::atomic<size_t> next { 0 };         // the next task to claim, by every thread
        std::mutex mutex; // helpers signing off, and the caller waiting for them
        std::condition_variable done;
        int helpersActive = 0;

        void work()
        {
            for (size_t i; (i = next.fetch_add (1)) < tasks.size();)
            {
                try { tasks[i](); }
                catch (...) { errors[i] = std::current_exception(); }
            }
        }
    };
    Shared shared (tasks);

    const int used = juce::jlimit (0, helpers, (int) tasks.size() - 1);
    if (helpers > used)
        stretchThreads.giveBack (helpers - used);
    for (int h = 0; h < used; ++h)
    {
        try
        {
            {
                const std::lock_guard<std::mutex> lock (shared.mutex);
                ++shared.helpersActive;
            }
            std::thread ([&shared]
            {
                shared.work();
                {
                    const std::lock_guard<std::mutex> lock (shared.mutex);
                    if (--shared.helpersActive == 0)
                        shared.done.notify_all();
                }
                // shared is gone from here on.
                stretchThreads.runWaitingJobs();
            }).detach();
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock (shared.mutex);
            --shared.helpersActive;
            stretchThreads.giveBack (1);
        }
    }
    shared.work();
    {
        std::unique_lock<std::mutex> lock (shared.mutex);
        shared.done.wait (lock, [&shared] { return shared.helpersActive == 0; });
    }
    for (auto& e : shared.errors)
        if (e != nullptr)
            std::rethrow_exception (e);
}

// The join fade's start in [lo, hi - fade] where the two pieces' outputs
// over the join region (a and b, both starting at lo) differ least over a
// fade, measured against their own level there: where they agree in phase
// the fade keeps the level, and a near-silent spot (against the region's
// level) also scores low, so a join there cannot be heard.
int quietestFade (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int lo, int hi, int fade)
{
    const int n = hi - lo;
    std::vector<double> diff ((size_t) n + 1, 0.0), energy ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
    {
        double d2 = 0.0, e2 = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
        {
            const double x = a.getSample (c, i), y = b.getSample (c, i);
            d2 += (x - y) * (x - y);
            e2 += x * x + y * y;
        }
        diff[(size_t) i + 1] = diff[(size_t) i] + d2;
        energy[(size_t) i + 1] = energy[(size_t) i] + e2;
    }
    // Silence far below the region's level counts as agreement.
    const double floor = 1e-3 * energy[(size_t) n] * (double) fade / (double) n + 1e-12;
    int best = lo;
    double bestScore = std::numeric_limits<double>::max();
    for (int i = 0; i + fade <= n; ++i)
    {
        const auto from = (size_t) i, to = (size_t) (i + fade);
        const double score = (diff[to] - diff[from]) / (energy[to] - energy[from] + floor);
        if (score < bestScore)
        {
            bestScore = score;
            best = lo + i;
        }
    }
    return best;
}

// Writes the join region [lo, hi) of out: the earlier piece's output (a)
// up to the fade, the later one's (b) after it, crossfaded in between.
void join (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int lo, int hi, int fade)
{
    const int channels = a.getNumChannels();
    const int fadeStart = quietestFade (a, b, lo, hi, fade);
    for (int c = 0; c < channels; ++c)
    {
        std::copy (a.getReadPointer (c), a.getReadPointer (c) + (fadeStart - lo), out.getWritePointer (c, lo));
        const int after = fadeStart + fade - lo;
        std::copy (b.getReadPointer (c) + after, b.getReadPointer (c) + (hi - lo), out.getWritePointer (c, fadeStart + fade));
    }

    // A linear fade keeps the level of pieces that agree, an equal-power
    // one that of pieces that do not: the gains are scaled by the pieces'
    // correlation over the fade so the level holds either way.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = fadeStart - lo; i < fadeStart - lo + fade; ++i)
        {
            const double x = a.getSample (c, i), y = b.getSample (c, i);
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    // Pieces that disagree in phase everywhere near the cut (a steady
    // chord) are anti-correlated; the gain then rises, up to twice at the
    // fade's middle.
    const double correlation = aa > 0.0 && bb > 0.0 ? juce::jlimit (-0.5, 1.0, ab / std::sqrt (aa * bb)) : 0.0;
    for (int j = 0; j < fade; ++j)
    {
        const int i = fadeStart - lo + j;
        const double w = ((double) j + 0.5) / (double) fade;
        const double norm = 1.0 / std::sqrt (w * w + (1.0 - w) * (1.0 - w) + 2.0 * correlation * w * (1.0 - w));
        for (int c = 0; c < channels; ++c)
            out.setSample (c, fadeStart + j, (float) (norm * ((1.0 - w) * a.getSample (c, i) + w * b.getSample (c, i))));
    }
}

// The stretch itself, with helpers extra threads (permits already taken)
// and at most wantedPieces pieces per channel (0: a piece per thread and
// channel).
juce::AudioBuffer<float> stretchWith (const juce::AudioBuffer<float>& input, double sampleRate, double ratio, int wantedPieces, HelperPermits& helpers)
{
    const int inLen = input.getNumSamples();
    const int outLen = stretchOutputLength (inLen, ratio);
    if (outLen <= 0 || inLen <= 0 || input.getNumChannels() <= 0)
        return {};

    const int channels = juce::jlimit (1, 2, input.getNumChannels());
    juce::AudioBuffer<float> out (channels, outLen); // every sample is written below
    for (int c = 0; c < channels; ++c)
        adviseLargePages (out.getWritePointer (c), (size_t) outLen * sizeof (float));

    // Left and right are stretched apart. Mid and side would keep the image
    // a little narrower, but the library does not treat a negated input
    // exactly as the input negated, so a sound on one side only would leak
    // into the other.

    // The library sizes its analysis by the rate; keep a hostile header rate
    // from asking for absurd windows. The result keeps the caller's rate.
    const double rate = juce::jlimit (8000.0, 384000.0, std::isfinite (sampleRate) ? sampleRate : 44100.0);
    const auto libraryRate = (size_t) rate;

    // An input shorter than the stretcher's latency gives silence: the
    // library cannot settle on so little and would make up a burst instead.
    const auto latency = stretcherLatency (libraryRate, inLen, outLen);
    if (inLen < latency.seekLength)
    {
        out.clear();
        return out;
    }

    // A stereo input whose sides are the same (a mono recording in a stereo
    // file) is stretched once: the library gives the same samples for the
    // same input, so the other side is a copy.
    const int stretched = channels == 2 && std::memcmp (input.getReadPointer (0), input.getReadPointer (1), sizeof (float) * (size_t) inLen) == 0
                        ? 1 : channels;
    if (wantedPieces <= 0)
        wantedPieces = juce::jlimit (1, maxPiecesPerChannel, (helpers.count + 1) / stretched);

    // The stretcher reads half its analysis window either side of a sample
    // (its start pad) and keeps a few frames of history: a piece is trusted
    // once it has read twice the window.
    const int settle = 4 * latency.startPad;
    const int fade = juce::jmax (2, (int) (crossfadeSeconds * rate));
    const auto plan = planStretch (inLen, outLen, wantedPieces, (int) (joinRadiusSeconds * rate), fade, settle);
    const int pieces = (int) plan.pieces.size();

    // Both neighbours' outputs over each join region, channels of one buffer.
    std::vector<juce::AudioBuffer<float>> ends, starts; // ends[k]: piece k's; starts[k]: piece k + 1's
    for (const auto& j : plan.joins)
    {
        ends.emplace_back (stretched, j.hi - j.lo);
        starts.emplace_back (stretched, j.hi - j.lo);
    }

    // Worker threads: each task writes only its own channel of its own
    // piece's ranges of out and of the join buffers, through pointers taken
    // here, since taking a write pointer changes a buffer; the job thread
    // joins the pieces after every task has ended. The input is only read.
    std::vector<std::function<void()>> tasks;
    for (int k = 0; k < pieces; ++k)
        for (int c = 0; c < stretched; ++c)
        {
            const auto& p = plan.pieces[(size_t) k];
            std::vector<Destination> destinations;
            const int ownFrom = k == 0 ? 0 : plan.joins[(size_t) k - 1].hi;
            const int ownTo = k == pieces - 1 ? outLen : plan.joins[(size_t) k].lo;
            if (k > 0)
                destinations.push_back ({ p.needFrom, ownFrom, starts[(size_t) k - 1].getWritePointer (c) });
            destinations.push_back ({ ownFrom, ownTo, out.getWritePointer (c, ownFrom) });
            if (k < pieces - 1)
                destinations.push_back ({ ownTo, p.needTo, ends[(size_t) k].getWritePointer (c) });

            const float* from = input.getReadPointer (c, p.inStart);
            const int len = p.inEnd - p.inStart;
            tasks.push_back ([from, len, p, destinations = std::move (destinations), libraryRate]
                             { stretchPiece (from, len, p.outStart, p.outEnd - p.outStart, destinations, libraryRate); });
        }
    runTogether (tasks, helpers.handOver());

    for (size_t k = 0; k < plan.joins.size(); ++k)
        join (out, ends[k], starts[k], plan.joins[k].lo, plan.joins[k].hi, fade);
    if (stretched < channels)
        out.copyFrom (1, 0, out, 0, 0, outLen);

    return out;
}

} // namespace

juce::AudioBuffer<float> stretchAudio (const juce::AudioBuffer<float>& input, double sampleRate, double ratio)
{
    // A piece per channel and free core: the pieces are planned for the
    // threads there are now, so none waits for another's turn.
    HelperPermits helpers (maxPieceTasks - 1);
    return stretchWith (input, sampleRate, ratio, 0, helpers);
}

juce::AudioBuffer<float> stretchAudioInPieces (const juce::AudioBuffer<float>& input, double sampleRate, double ratio, int pieces)
{
    const int channels = juce::jlimit (1, 2, input.getNumChannels());
    HelperPermits helpers (pieces * channels - 1);
    return stretchWith (input, sampleRate, ratio, juce::jmax (1, pieces), helpers);
}

juce::String encodeStretchResult (const juce::AudioBuffer<float>& result, double sampleRate)
{
    StretchResultWav text (result, sampleRate);
    if (! text.usable())
        return encodeWavBase64 (result, sampleRate);

    // A part per free core, each at least a few hundred kilobytes of text.
    const auto samples = (int64_t) result.getNumChannels() * result.getNumSamples();
    const int wanted = (int) juce::jlimit ((int64_t) 1, (int64_t) maxPieceTasks, samples / 65536);
    HelperPermits helpers (wanted - 1);
    const int parts = helpers.count + 1;
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < parts; ++i)
        tasks.push_back ([&text, i, parts] { text.writePart (i, parts); });
    runTogether (tasks, helpers.handOver());
    return text.take();
}

bool isStretchRatioAccepted (double ratio)
{
    // The audition clamps its ratio to this range; the margin only absorbs rounding.
    constexpr double margin = 1.0e-9;
    return ratio >= stretchMinRatio - margin && ratio <= stretchMaxRatio + margin;
}

bool isStretchInputAccepted (const juce::AudioBuffer<float>& input, double sampleRate)
{
    return sampleRate > 0.0 && sampleRate <= stretchMaxSampleRate
           && input.getNumSamples() > 0
           && (double) input.getNumSamples() <= stretchMaxInputSeconds * sampleRate;
}

bool launchStretchJob (StretchJob job)
{
    return stretchThreads.submit (std::move (job));
}

StretchLoad getStretchLoad()
{
    return stretchThreads.load();
}

void runStretchJob (const StretchJob& job)
{
    juce::String base64;
    try
    {
        // The dispatcher refuses anything else; a job made some other way
        // could only tie up a thread and memory for minutes.
        if (job.buffer != nullptr && isStretchRatioAccepted (job.ratio))
        {
            const auto stretched = stretchAudio (*job.buffer, job.sampleRate, job.ratio);
            if (stretched.getNumSamples() > 0)
                base64 = encodeStretchResult (stretched, job.sampleRate);
        }
    }
    catch (...)
    {
        // Out of memory for a very long result: answer with no result
        // rather than take the host down.
        base64 = {};
    }

    StretchResultDelivery delivery { job.page, job.reqId, std::move (base64) };
    juce::MessageManager::callAsync ([delivery = std::move (delivery)] { deliverStretchResult (delivery); });
}

void deliverStretchResult (const StretchResultDelivery& delivery)
{
    auto* page = delivery.page.get();
    if (page == nullptr)
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("reqId", delivery.reqId);
    payload->setProperty ("base64", delivery.base64);
    page->emitToPage ("ksStretchResult", juce::var (payload));
}
