// Message-thread work on a long take: the host's save (getStateInformation)
// and the two page messages that carry a whole loop ("sourceAudio" and
// "previewBuffer"), on 60 s of stereo 44.1 kHz audio, each beside a plain
// memcpy of the same bytes as the floor (into fresh memory, as a host's save
// block is, and into memory already touched).

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "WavHelpers.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
double medianMs (int runs, const std::function<void()>& body)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
    }
    std::sort (ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Floor
{
    double fresh, touched;
};

Floor memcpyFloor (std::size_t bytes, int runs)
{
    std::vector<char> source (bytes, 1);
    std::vector<std::unique_ptr<char[]>> kept; // freed after timing, so each copy lands in memory of its own
    const double fresh = medianMs (runs, [&] {
        kept.emplace_back (new char[bytes]);
        std::memcpy (kept.back().get(), source.data(), bytes);
    });
    std::vector<char> dest (bytes, 0);
    const double touched = medianMs (runs, [&] { std::memcpy (dest.data(), source.data(), bytes); });
    return { fresh, touched };
}

void row (const char* what, double ms, std::size_t bytes, Floor floor)
{
    std::printf ("%-34s %9.2f ms %9.1f MB %11.2f ms %11.2f ms\n", what, ms, (double) bytes / 1e6, floor.fresh, floor.touched);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int runs = 9;
    constexpr double rate = 44100.0;
    const int frames = (int) (60.0 * rate);

    std::vector<std::vector<float>> take (2, std::vector<float> ((size_t) frames));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            take[(size_t) c][(size_t) i] = 0.5f * std::sin (0.01f * (float) i + (float) c) * (float) ((i / 5000) % 2);
    const auto wav = buildPcm16Wav (take, rate);
    const auto base64 = juce::Base64::toBase64 (wav.data(), wav.size());

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    KestrinProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    KestrinEditor editor (processor, KestrinEditor::WebView::none);

    auto message = [&] (const char* type, const char* field) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", type);
        o->setProperty ("name", "Long take");
        o->setProperty ("bpm", 96.0);
        o->setProperty ("demo", false);
        o->setProperty ("loopEndSec", 0.0);
        o->setProperty (field, base64);
        return juce::var (o);
    };
    const auto sourceAudio = message ("sourceAudio", "wavBase64");
    const auto previewBuffer = message ("previewBuffer", "base64");

    std::printf ("60 s stereo 44.1 kHz take: %zu WAV bytes, %d base64 characters; median of %d runs\n", wav.size(),
                 base64.length(), runs);
    std::printf ("%-34s %12s %12s %14s %14s\n", "", "time", "bytes", "memcpy fresh", "memcpy reused");

    const double sourceMs = medianMs (runs, [&] { editor.handleNativeMessage (sourceAudio); });
    row ("\"sourceAudio\" dispatch", sourceMs, (size_t) base64.length(), memcpyFloor ((size_t) base64.length(), runs));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const double stateMs = medianMs (runs, [&] {
        juce::MemoryBlock dest; // a host hands a fresh block to every save
        processor.getStateInformation (dest);
    });
    row ("getStateInformation", stateMs, state.getSize(), memcpyFloor (state.getSize(), runs));

    const double previewMs = medianMs (runs, [&] { editor.handleNativeMessage (previewBuffer); });
    row ("\"previewBuffer\" dispatch", previewMs, (size_t) base64.length(), memcpyFloor ((size_t) base64.length(), runs));

    std::printf ("targets: getStateInformation <= 5 ms, each dispatch <= 40 ms\n");
    return 0;
}
