// Wall time of one stretch job (stretch plus the float WAV encoding, and
// each part alone) on a 16-second stereo drum loop, next to the rubberband
// command-line tool on the same file in the same run. The job uses several
// cores, so other load on the machine shows in its figures.

#include "StretchJob.h"
#include "WavHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

// Eight bars at 120 BPM: kick on 1 and 3, snare on 2 and 4, eighth-note hats.
juce::AudioBuffer<float> drumLoop()
{
    const int length = (int) (16.0 * rate);
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    juce::Random random (11);
    const int eighth = (int) (0.25 * rate);
    for (int step = 0; step * eighth < length; ++step)
    {
        const int start = step * eighth;
        for (int i = 0; i < 8000 && start + i < length; ++i)
        {
            const float t = (float) i / (float) rate;
            float l = 0.0f, r = 0.0f;
            if (step % 4 == 0) // kick
            {
                const float phase = 2.0f * juce::MathConstants<float>::pi * (50.0f * t + 60.0f * (1.0f - std::exp (-t * 30.0f)) / 30.0f);
                const float k = 0.8f * std::exp (-t * 12.0f) * std::sin (phase);
                l += k;
                r += k;
            }
            if (step % 4 == 2) // snare
            {
                const float s = 0.5f * std::exp (-t * 25.0f) * (random.nextFloat() - 0.5f)
                              + 0.3f * std::exp (-t * 30.0f) * std::sin (2.0f * juce::MathConstants<float>::pi * 190.0f * t);
                l += s;
                r += s;
            }
            const float hat = (i < 3000 ? 0.25f * std::exp (-t * 120.0f) * (random.nextFloat() - 0.5f) : 0.0f);
            l += 0.6f * hat;
            r += hat;
            b.addSample (0, start + i, l);
            b.addSample (1, start + i, r);
        }
    }
    return b;
}

double secondsSince (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

bool writeFloatWav (const juce::AudioBuffer<float>& b, const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto loop = drumLoop();
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrin-stretch-bench");
    dir.createDirectory();
    const auto inFile = dir.getChildFile ("loop.wav");
    const auto outFile = dir.getChildFile ("stretched.wav");
    const bool haveFile = writeFloatWav (loop, inFile);

    std::printf ("stretch job, 16 s stereo loop at 44100 Hz, median of 3 runs (target <= 1.000 s per job)\n");
    std::printf ("%6s %10s %12s %12s %12s %12s %14s\n", "ratio", "outLen", "job s", "job max s", "stretch s", "encode s", "rubberband s");

    for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
    {
        std::vector<double> runs, stretchRuns, encodeRuns;
        int outLen = 0;
        for (int r = 0; r < 3; ++r)
        {
            const auto t0 = std::chrono::steady_clock::now();
            const auto out = stretchAudio (loop, rate, ratio);
            stretchRuns.push_back (secondsSince (t0));
            const auto t1 = std::chrono::steady_clock::now();
            const auto text = encodeWavBase64 (out, rate);
            encodeRuns.push_back (secondsSince (t1));
            runs.push_back (secondsSince (t0));
            outLen = out.getNumSamples();
            if (text.isEmpty())
                std::printf ("  (no WAV written)\n");
        }
        std::sort (runs.begin(), runs.end());
        std::sort (stretchRuns.begin(), stretchRuns.end());
        std::sort (encodeRuns.begin(), encodeRuns.end());

        double cli = -1.0;
        if (haveFile)
        {
            juce::ChildProcess process;
            const auto t0 = std::chrono::steady_clock::now();
            juce::StringArray args { "rubberband", "-3", "-q", "-t", juce::String (1.0 / ratio, 6),
                                     inFile.getFullPathName(), outFile.getFullPathName() };
            if (process.start (args, 0) && process.waitForProcessToFinish (120000) && process.getExitCode() == 0)
                cli = secondsSince (t0);
        }

        if (cli >= 0.0)
            std::printf ("%6.2f %10d %12.3f %12.3f %12.3f %12.3f %14.3f\n", ratio, outLen, runs[1], runs.back(), stretchRuns[1], encodeRuns[1], cli);
        else
            std::printf ("%6.2f %10d %12.3f %12.3f %12.3f %12.3f %14s\n", ratio, outLen, runs[1], runs.back(), stretchRuns[1], encodeRuns[1], "unavailable");
    }

    dir.deleteRecursively();
    return 0;
}
