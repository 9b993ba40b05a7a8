#include "StretchJob.h"

#include "KestrinEditor.h"
#include "WavHelpers.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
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
constexpr double pieceOutputSeconds = 16.0;
constexpr int maxPieces = 4;
constexpr double pieceContextSeconds = 1.0;  // input each piece reads past its cut, so it is settled there
constexpr double cutSearchSeconds = 0.25;    // how far from an even split a cut may move to find quiet
constexpr double cutWindowSeconds = 0.02;    // the quiet a cut looks for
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

// The input sample near nominal (within radius) at the centre of the
// quietest window over the channels used, so a splice there is inaudible.
int quietCut (const juce::AudioBuffer<float>& input, int channels, int nominal, int radius, int window)
{
    const int len = input.getNumSamples();
    const int lo = juce::jmax (window, nominal - radius);
    const int hi = juce::jmin (len - window, nominal + radius);
    int best = nominal;
    double bestEnergy = std::numeric_limits<double>::max();
    for (int centre = lo; centre < hi; centre += 32)
    {
        double energy = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = input.getReadPointer (c);
            for (int i = centre - window / 2; i < centre + window / 2; i += 4)
                energy += (double) x[i] * (double) x[i];
        }
        if (energy < bestEnergy)
        {
            bestEnergy = energy;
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

    // The library sizes its analysis by the rate; keep a hostile header rate
    // from asking for absurd windows. The result keeps the caller's rate.
    const double rate = juce::jlimit (8000.0, 384000.0, std::isfinite (sampleRate) ? sampleRate : 44100.0);
    const auto libraryRate = (size_t) rate;
    const double scale = (double) outLen / (double) inLen;
    auto toOutput = [scale] (int inputSample) { return (int) std::lround ((double) inputSample * scale); };

    // Cuts in the input: 0, the splice points, inLen. Each piece reads some
    // context past its cuts, and its output is placed where its first input
    // sample maps to, so every piece keeps the input's timing.
    const int pieces = (int) juce::jlimit (1.0, (double) maxPieces, std::ceil ((double) outLen / (pieceOutputSeconds * rate)));
    std::vector<int> cuts { 0 };
    for (int k = 1; k < pieces; ++k)
    {
        const int nominal = (int) ((int64_t) inLen * k / pieces);
        const int radius = juce::jmin ((int) (cutSearchSeconds * rate), inLen / (4 * pieces));
        cuts.push_back (quietCut (input, channels, nominal, radius, juce::jmax (4, (int) (cutWindowSeconds * rate))));
    }
    cuts.push_back (inLen);

    const int context = (int) (pieceContextSeconds * rate);
    struct Piece { int inStart, inEnd, outStart, outEnd; juce::AudioBuffer<float> audio; };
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

    // Each task writes only its own channel of its own piece (or of out); the
    // job thread reads them after every task has ended.
    std::vector<std::function<void()>> tasks;
    for (auto& p : parts)
        for (int c = 0; c < channels; ++c)
            tasks.push_back ([&input, &p, &out, c, pieces, libraryRate]
            {
                float* dest = pieces > 1 ? p.audio.getWritePointer (c) : out.getWritePointer (c);
                const int n = pieces > 1 ? p.audio.getNumSamples() : out.getNumSamples();
                stretchMono (input.getReadPointer (c, p.inStart), p.inEnd - p.inStart, dest, n, libraryRate);
            });
    runTogether (tasks);

    if (pieces == 1)
        return out;

    // Splice: each piece alone between the crossfades, equal-power crossfades
    // (the pieces' phases are unrelated) centred on the cuts' output positions.
    const int fade = juce::jmax (2, (int) (crossfadeSeconds * rate));
    for (int c = 0; c < channels; ++c)
    {
        float* dest = out.getWritePointer (c);
        for (int k = 0; k < pieces; ++k)
        {
            const auto& p = parts[(size_t) k];
            const float* src = p.audio.getReadPointer (c);
            const int from = k == 0 ? 0 : toOutput (cuts[(size_t) k]) - fade / 2 + fade;
            const int to = k == pieces - 1 ? outLen : toOutput (cuts[(size_t) k + 1]) - fade / 2;
            for (int i = juce::jmax (from, p.outStart); i < juce::jmin (to, p.outEnd); ++i)
                dest[i] = src[i - p.outStart];
            if (k == pieces - 1)
                break;

            const auto& next = parts[(size_t) k + 1];
            const float* nextSrc = next.audio.getReadPointer (c);
            for (int j = 0; j < fade; ++j)
            {
                const int i = to + j;
                const double w = juce::MathConstants<double>::halfPi * ((double) j + 0.5) / (double) fade;
                const float a = (i >= p.outStart && i < p.outEnd) ? src[i - p.outStart] : 0.0f;
                const float b = (i >= next.outStart && i < next.outEnd) ? nextSrc[i - next.outStart] : 0.0f;
                dest[i] = (float) (std::cos (w) * a + std::sin (w) * b);
            }
        }
    }
    return out;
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

    StretchResultDelivery delivery { job.editor, job.reqId, std::move (base64) };
    juce::MessageManager::callAsync ([delivery = std::move (delivery)] { deliverStretchResult (delivery); });
}

void deliverStretchResult (const StretchResultDelivery& delivery)
{
    auto* editor = delivery.editor.getComponent();
    if (editor == nullptr)
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("reqId", delivery.reqId);
    payload->setProperty ("base64", delivery.base64);
    editor->emitToPage ("ksStretchResult", juce::var (payload));
}
