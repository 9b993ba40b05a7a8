// Cost of processBlock on the audio thread: ns per sample and share of real
// time, with the capture running, and with a looping stereo preview at
// another rate than the host's, plus the heap allocations it made.

#include "AllocationCounter.h"
#include "KestrinProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
struct Figures
{
    double nsPerSampleMedian, nsPerSampleMin, nsPerSampleMax, realTimeShare;
    std::size_t allocations;
};

enum class Load { capture, preview };

Figures measure (KestrinProcessor& p, int blockSize, double rate, Load load)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < blockSize; ++s)
            block.setSample (c, s, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    const int blocksPerRun = (int) (rate * 2.0) / blockSize; // two seconds of audio per run
    std::vector<double> runs;
    std::size_t allocations = 0;
    for (int r = 0; r < 15; ++r)
    {
        p.prepareToPlay (rate, blockSize);
        if (load == Load::capture)
            p.startCapture();
        else
            p.playPreviewLoop (0.0);
        allocation_counter::arm();
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerRun; ++b)
            p.processBlock (block, midi);
        const auto t1 = std::chrono::steady_clock::now();
        allocations += allocation_counter::disarm();
        runs.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count() / ((double) blocksPerRun * blockSize));
    }
    std::sort (runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    return { median, runs.front(), runs.back(), median * rate / 1e9, allocations };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    KestrinProcessor processor;

    // A 4-second stereo loop at 44.1 kHz, played into a 48 kHz host: every output sample interpolates.
    juce::AudioBuffer<float> loop (2, 4 * 44100);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < loop.getNumSamples(); ++s)
            loop.setSample (c, s, random.nextFloat() - 0.5f);
    processor.setLoopBuffer (loop, 44100.0, 0.0);

    const struct { Load load; const char* title; } cases[] = {
        { Load::capture, "processBlock, stereo, capture running, 48 kHz, median of 15 runs of 2 s" },
        { Load::preview, "processBlock, stereo, looping stereo preview at 44.1 kHz into 48 kHz, median of 15 runs of 2 s" },
    };
    for (const auto& c : cases)
    {
        std::printf ("%s\n", c.title);
        std::printf ("%8s %14s %14s %14s %12s %12s\n", "block", "ns/sample", "min", "max", "real time", "allocations");
        for (int blockSize : { 64, 512 })
        {
            const auto f = measure (processor, blockSize, 48000.0, c.load);
            std::printf ("%8d %14.3f %14.3f %14.3f %11.4f%% %12zu\n", blockSize, f.nsPerSampleMedian, f.nsPerSampleMin,
                         f.nsPerSampleMax, f.realTimeShare * 100.0, f.allocations);
        }
        processor.stopPreview();
        processor.stopCapture();
    }
    return 0;
}
