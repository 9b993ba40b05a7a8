#include "StretchJob.h"

#include "KestrinEditor.h"
#include "WavHelpers.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <limits>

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
    const auto libraryRate = (size_t) juce::jlimit (8000.0, 384000.0, std::isfinite (sampleRate) ? sampleRate : 44100.0);

    using RB = RubberBand::RubberBandStretcher;
    RB stretcher (libraryRate, (size_t) channels,
                  RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionChannelsTogether | RB::OptionThreadingNever,
                  (double) outLen / (double) inLen);

    constexpr int block = 4096;
    stretcher.setExpectedInputDuration ((size_t) inLen);
    stretcher.setMaxProcessSize (block);

    const float* in[2] {};
    float* dest[2] {};
    juce::AudioBuffer<float> spill (channels, block); // output past outLen goes here and is dropped
    int written = 0;

    auto drain = [&]
    {
        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            const int room = outLen - written;
            const bool intoOutput = room > 0;
            const int n = intoOutput ? juce::jmin (available, room) : juce::jmin (available, block);
            for (int c = 0; c < channels; ++c)
                dest[c] = intoOutput ? out.getWritePointer (c, written) : spill.getWritePointer (c);
            const auto got = (int) stretcher.retrieve (dest, (size_t) n);
            if (got <= 0)
                break;
            if (intoOutput)
                written += got;
        }
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int pos = 0; pos < inLen; pos += block)
        {
            const int n = juce::jmin (block, inLen - pos);
            for (int c = 0; c < channels; ++c)
                in[c] = input.getReadPointer (c, pos);
            const bool final = pos + n >= inLen;
            if (pass == 0)
            {
                stretcher.study (in, (size_t) n, final);
            }
            else
            {
                stretcher.process (in, (size_t) n, final);
                drain();
            }
        }
    }
    drain();

    // Whatever the library could not produce stays silent (out was cleared).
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
