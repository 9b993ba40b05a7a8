#include "StretchJob.h"

#include "WavHelpers.h"

#include <juce_events/juce_events.h>

#include <rubberband/RubberBandStretcher.h>

#if JUCE_LINUX
 #include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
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

// The library's R3 engine has no threads of its own, so the job splits the
// work: one single-channel stretcher per channel and per piece of the input.
constexpr RB::Options stretchOptions = RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionThreadingNever;

// A piece yields at most this much output; longer results are cut into
// pieces that run at the same time (the cost follows the output length).
constexpr double pieceOutputSeconds = 8.0;
constexpr int maxPieces = 4;
constexpr double pieceContextSeconds = 1.0;  // input each piece reads past its cut, so it is settled there
constexpr double spliceSearchSeconds = 0.25; // how far from an even split a splice may move
constexpr double crossfadeSeconds = 0.01;

// Stretches len samples of one channel to exactly outLen samples in dest.
void stretchMono (const float* in, int len, float* dest, int outLen, size_t libraryRate)
{
    RB stretcher (libraryRate, 1, stretchOptions, (double) outLen / (double) len);

    constexpr int block = 4096;
    stretcher.setExpectedInputDuration ((size_t) len);
    stretcher.setMaxProcessSize (block);

    std::vector<float> spill ((size_t) block); // output past outLen goes here and is dropped
    int written = 0;

    auto drain = [&]
    {
        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            const int room = outLen - written;
            const bool intoOutput = room > 0;
            float* target = intoOutput ? dest + written : spill.data();
            const int n = juce::jmin (available, intoOutput ? room : block);
            const auto got = (int) stretcher.retrieve (&target, (size_t) n);
            if (got <= 0)
                break;
            if (intoOutput)
                written += got;
        }
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int pos = 0; pos < len; pos += block)
        {
            const int n = juce::jmin (block, len - pos);
            const float* chunk = in + pos;
            const bool final = pos + n >= len;
            if (pass == 0)
            {
                stretcher.study (&chunk, (size_t) n, final);
            }
            else
            {
                stretcher.process (&chunk, (size_t) n, final);
                drain();
            }
        }
    }
    drain();
    // Whatever the library could not produce stays silent (dest was cleared).
}

// The input the exact-length rule needs before any output: the library's
// own latency at this rate and time ratio, read from a real-time stretcher
// (the offline one compensates internally and reports none). Its start pad
// is counted in input samples, its output delay at the playback rate.
int stretcherSeekLength (size_t libraryRate, int inLen, int outLen)
{
    const RB probe (libraryRate, 1, RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionThreadingNever,
                    (double) outLen / (double) inLen);
    const float rate = (float) inLen / (float) outLen;
    return (int) ((float) probe.getPreferredStartPad() + rate * (float) probe.getStartDelay());
}

// Where two overlapping pieces differ least over a crossfade: the output
// position in [lo, hi) whose fade window has the smallest summed squared
// difference over the channels. Quiet spots and spots where the pieces agree
// in phase both score low, so a splice there cannot be heard.
int quietestSplice (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart,
                    int lo, int hi, int fade)
{
    const int n = hi - lo + fade;
    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
    {
        double d2 = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
        {
            const double d = (double) a.getSample (c, lo - fade / 2 + i - aStart) - (double) b.getSample (c, lo - fade / 2 + i - bStart);
            d2 += d * d;
        }
        prefix[(size_t) i + 1] = prefix[(size_t) i] + d2;
    }
    int best = lo;
    double bestScore = std::numeric_limits<double>::max();
    for (int centre = lo; centre < hi; ++centre)
    {
        const auto i = (size_t) (centre - lo);
        const double score = prefix[i + (size_t) fade] - prefix[i];
        if (score < bestScore)
        {
            bestScore = score;
            best = centre;
        }
    }
    return best;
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

// Every thread that stretches holds one of as many permits as there are
// cores, so no more stretch threads run at once. Accepted jobs wait for a
// permit in the order they came; a thread that is done with its work takes
// the next waiting job itself, and ends only when none is left. Jobs still
// running when the module is unloaded are waited for, so no thread is left
// executing code that is gone.
class StretchThreads
{
public:
    ~StretchThreads()
    {
        std::unique_lock<std::mutex> lock (mutex);
        waiting.clear();
        ended.wait_for (lock, std::chrono::seconds (30), [this] { return inUse == 0; });
    }

    // Message thread: starts the job now when a permit is free, else queues it.
    bool submit (StretchJob job)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (inUse >= limit)
            {
                waiting.push_back (std::move (job));
                return true;
            }
            take (1);
        }
        try
        {
            std::thread ([this, job = std::move (job)]() mutable { runJobs (std::move (job)); }).detach();
            return true;
        }
        catch (...)
        {
            giveBack (1); // no thread: no answer, the page's time-out applies
            return false;
        }
    }

    // Permits for up to wanted more threads, without waiting.
    int takeHelpers (int wanted)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const int granted = juce::jlimit (0, juce::jmax (0, wanted), limit - inUse);
        take (granted);
        return granted;
    }

    void giveBack (int n)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        inUse -= n;
        if (inUse == 0)
            ended.notify_all();
    }

    // Body of a thread that holds a permit and is done with its work: runs
    // waiting jobs until none is left, then gives the permit back. A job
    // whose page has gone is dropped: nobody would see its result.
    void runWaitingJobs()
    {
        for (;;)
        {
            std::optional<StretchJob> job;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (waiting.empty())
                {
                    if (--inUse == 0)
                        ended.notify_all();
                    return;
                }
                job = std::move (waiting.front());
                waiting.pop_front();
            }
            run (*job);
        }
    }

    StretchLoad load()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return { inUse, (int) waiting.size(), peak, dropped, limit };
    }

private:
    void take (int n)
    {
        inUse += n;
        peak = juce::jmax (peak, inUse);
    }

    void runJobs (StretchJob first)
    {
        run (first);
        runWaitingJobs();
    }

    void run (const StretchJob& job)
    {
        if (job.pageAlive.expired())
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++dropped;
            return;
        }
        runStretchJob (job);
    }

    // Guards everything below; taken briefly by the message thread (submit)
    // and by the stretch threads (permits, the queue), never while stretching.
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<StretchJob> waiting;
    int inUse = 0;
    int peak = 0;
    std::uint64_t dropped = 0;
    const int limit = usableCores();
};

StretchThreads stretchThreads;

// Runs every task and returns once all have ended: this thread runs them in
// turn, helped by as many threads as there are free permits. A helper that
// runs out of tasks goes on to the waiting jobs. Rethrows the first failure
// once all have ended.
void runTogether (std::vector<std::function<void()>>& tasks)
{
    struct Shared
    {
        explicit Shared (std::vector<std::function<void()>>& t) : tasks (t), errors (t.size()) {}

        std::vector<std::function<void()>>& tasks;
        std::vector<std::exception_ptr> errors;
        std::atomic<size_t> next { 0 };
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

    const int granted = stretchThreads.takeHelpers ((int) tasks.size() - 1);
    for (int h = 0; h < granted; ++h)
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

// One stretched piece of a long result: its input span and where its
// output goes. audio is written by the worker threads (one channel each) and
// read by the job thread once they have ended.
struct Piece
{
    int inStart = 0, inEnd = 0, outStart = 0, outEnd = 0;
    juce::AudioBuffer<float> audio;
};

// Joins the pieces into out: where neighbouring pieces differ least near
// each cut's output position, each piece alone between the crossfades.
template <typename ToOutput>
void splice (juce::AudioBuffer<float>& out, const std::vector<Piece>& parts, const std::vector<int>& cuts, int fade, int searchRadius,
             ToOutput toOutput)
{
    const int pieces = (int) parts.size();
    const int channels = out.getNumChannels();
    const int outLen = out.getNumSamples();
    std::vector<int> fadeStarts; // output sample where the fade into piece k + 1 begins
    for (int k = 0; k + 1 < pieces; ++k)
    {
        const auto& p = parts[(size_t) k];
        const auto& next = parts[(size_t) k + 1];
        const int centre = toOutput (cuts[(size_t) k + 1]);
        const int radius = juce::jmin (searchRadius, (p.outEnd - next.outStart) / 4);
        const int lo = juce::jmax (centre - radius, next.outStart + fade);
        const int hi = juce::jmin (centre + radius, p.outEnd - fade);
        fadeStarts.push_back ((lo < hi ? quietestSplice (p.audio, p.outStart, next.audio, next.outStart, lo, hi, fade) : centre) - fade / 2);
    }

    for (int k = 0; k < pieces; ++k)
    {
        const auto& p = parts[(size_t) k];
        const int from = k == 0 ? 0 : fadeStarts[(size_t) k - 1] + fade;
        const int to = k == pieces - 1 ? outLen : fadeStarts[(size_t) k];
        jassert (from >= p.outStart && to - p.outStart <= p.audio.getNumSamples());
        for (int c = 0; c < channels; ++c)
        {
            // Pointer arithmetic: the end of the range may be the end of the piece.
            const float* src = p.audio.getReadPointer (c);
            std::copy (src + (from - p.outStart), src + (to - p.outStart), out.getWritePointer (c) + from);
        }
        if (k == pieces - 1)
            break;

        // A linear fade keeps the level of pieces that agree, an equal-power
        // one that of pieces that do not: the gains are scaled by the pieces'
        // correlation over the fade so the level holds either way.
        const auto& next = parts[(size_t) k + 1];
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int c = 0; c < channels; ++c)
            for (int i = to; i < to + fade; ++i)
            {
                const double x = p.audio.getSample (c, i - p.outStart), y = next.audio.getSample (c, i - next.outStart);
                ab += x * y;
                aa += x * x;
                bb += y * y;
            }
        const double correlation = aa > 0.0 && bb > 0.0 ? juce::jlimit (0.0, 1.0, ab / std::sqrt (aa * bb)) : 0.0;
        for (int j = 0; j < fade; ++j)
        {
            const int i = to + j;
            const double w = ((double) j + 0.5) / (double) fade;
            const double norm = 1.0 / std::sqrt (w * w + (1.0 - w) * (1.0 - w) + 2.0 * correlation * w * (1.0 - w));
            for (int c = 0; c < channels; ++c)
                out.setSample (c, i, (float) (norm * ((1.0 - w) * p.audio.getSample (c, i - p.outStart)
                                                      + w * next.audio.getSample (c, i - next.outStart))));
        }
    }
}

} // namespace

juce::AudioBuffer<float> stretchAudio (const juce::AudioBuffer<float>& input, double sampleRate, double ratio)
{
    const int inLen = input.getNumSamples();
    const int outLen = stretchOutputLength (inLen, ratio);
    if (outLen <= 0 || inLen <= 0 || input.getNumChannels() <= 0)
        return {};

    const int channels = juce::jlimit (1, 2, input.getNumChannels());
    juce::AudioBuffer<float> out (channels, outLen);
    out.clear();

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
    if (inLen < stretcherSeekLength (libraryRate, inLen, outLen))
        return out;

    const double scale = (double) outLen / (double) inLen;
    auto toOutput = [scale] (int inputSample) { return (int) std::lround ((double) inputSample * scale); };

    // No more pieces than the cores can run at once: extra pieces only add
    // their context to the work. Neighbouring pieces must overlap by a few
    // crossfades in the output, which very fast playback (far beyond what the
    // page asks) would prevent.
    const int cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    const int piecesAtOnce = juce::jlimit (1, maxPieces, cores / channels);
    const int context = (int) (pieceContextSeconds * rate);
    const int fade = juce::jmax (2, (int) (crossfadeSeconds * rate));
    const bool overlapFits = (double) context * scale >= 2.0 * fade;
    const int pieces = ! overlapFits ? 1
                     : (int) juce::jlimit (1.0, (double) piecesAtOnce, std::ceil ((double) outLen / (pieceOutputSeconds * rate)));

    // Cuts in the input: 0, an even split, inLen. Each piece reads some
    // context past its cuts, and its output is placed where its first input
    // sample maps to, so every piece keeps the input's timing and
    // neighbouring pieces overlap around each cut.
    std::vector<int> cuts { 0 };
    for (int k = 1; k < pieces; ++k)
        cuts.push_back ((int) ((int64_t) inLen * k / pieces));
    cuts.push_back (inLen);

    std::vector<Piece> parts ((size_t) pieces);
    for (int k = 0; k < pieces; ++k)
    {
        auto& p = parts[(size_t) k];
        p.inStart = juce::jmax (0, cuts[(size_t) k] - context);
        p.inEnd = juce::jmin (inLen, cuts[(size_t) k + 1] + context);
        p.outStart = k == 0 ? 0 : toOutput (p.inStart);
        p.outEnd = k == pieces - 1 ? outLen : toOutput (p.inEnd);
        // A single piece stretches straight into the result.
        if (pieces > 1)
        {
            p.audio.setSize (channels, juce::jmax (1, p.outEnd - p.outStart));
            p.audio.clear();
        }
    }

    // Worker threads: each task writes only its own channel of its own piece
    // (or of out), through a pointer taken here, since taking a write pointer
    // changes the buffer; the job thread reads the pieces after every task
    // has ended. The input is only read.
    std::vector<std::function<void()>> tasks;
    for (auto& p : parts)
        for (int c = 0; c < channels; ++c)
        {
            auto& target = pieces > 1 ? p.audio : out;
            float* dest = target.getWritePointer (c);
            const int n = target.getNumSamples();
            const float* from = input.getReadPointer (c, p.inStart);
            const int len = p.inEnd - p.inStart;
            tasks.push_back ([from, len, dest, n, libraryRate] { stretchMono (from, len, dest, n, libraryRate); });
        }
    runTogether (tasks);

    if (pieces > 1)
        splice (out, parts, cuts, fade, (int) (spliceSearchSeconds * rate), toOutput);

    return out;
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
        // The page asks for 0.5 to 2; far outside that a request could only
        // tie up a thread and memory for minutes, so it gets no result.
        constexpr double ratioLimit = 32.0;
        if (job.buffer != nullptr && job.ratio >= 1.0 / ratioLimit && job.ratio <= ratioLimit)
        {
            const auto stretched = stretchAudio (*job.buffer, job.sampleRate, job.ratio);
            if (stretched.getNumSamples() > 0)
                base64 = encodeWavBase64 (stretched, job.sampleRate);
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
