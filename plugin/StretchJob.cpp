#include "StretchJob.h"

#include "WavHelpers.h"

#include <juce_events/juce_events.h>

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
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

// Runs every task, all but the last on threads of their own, and waits for
// them. A task that cannot get a thread runs here instead. Rethrows the
// first failure once all have ended.
void runTogether (std::vector<std::function<void()>>& tasks)
{
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors (tasks.size());
    auto guarded = [&tasks, &errors] (size_t i)
    {
        try { tasks[i](); }
        catch (...) { errors[i] = std::current_exception(); }
    };
    for (size_t i = 0; i + 1 < tasks.size(); ++i)
    {
        try { threads.emplace_back (guarded, i); }
        catch (...) { guarded (i); }
    }
    if (! tasks.empty())
        guarded (tasks.size() - 1);
    for (auto& t : threads)
        t.join();
    for (auto& e : errors)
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

namespace
{
// Counts the job threads of this module. Its destructor runs in the module's
// static teardown (unload, or program exit) and waits, bounded, for them.
class RunningJobs
{
public:
    ~RunningJobs()
    {
        std::unique_lock<std::mutex> lock (mutex);
        ended.wait_for (lock, std::chrono::seconds (30), [this] { return count == 0; });
    }

    void begin()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++count;
    }

    void end()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (--count == 0)
            ended.notify_all();
    }

private:
    std::mutex mutex; // job threads and the module's teardown
    std::condition_variable ended;
    int count = 0;
};

RunningJobs runningJobs;
} // namespace

bool launchStretchJob (StretchJob job)
{
    runningJobs.begin();
    const bool launched = juce::Thread::launch ([job = std::move (job)]
    {
        runStretchJob (job);
        runningJobs.end();
    });
    if (! launched)
        runningJobs.end();
    return launched;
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
