#pragma once

#include <rubberband/RubberBandStretcher.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Keeps finished single-channel offline stretchers for the next piece or
// job, so their analysis buffers and transforms are made once. A reused
// stretcher is reset to the new time ratio first; its output is then the same,
// sample for sample, as a new one's. Any thread; a stretcher is used by one
// thread at a time (the one that acquired it).
class StretcherPool
{
public:
    using Stretcher = RubberBand::RubberBandStretcher;

    // Each stretcher the pool may keep holds about 2 MB at 44.1 kHz.
    explicit StretcherPool (std::size_t maxKept) : keep (maxKept) {}

    // A stretcher for this rate and time ratio (output length over input
    // length), ready for its first input.
    std::unique_ptr<Stretcher> acquire (std::size_t sampleRate, double timeRatio);

    // Hands a stretcher back; kept when there is room, else freed.
    void release (std::unique_ptr<Stretcher> stretcher, std::size_t sampleRate);

    std::size_t kept();

    // The options every stretcher of the pool is made with.
    static Stretcher::Options options();

private:
    struct Entry
    {
        std::size_t rate;
        std::unique_ptr<Stretcher> stretcher;
    };

    std::mutex mutex; // guards kept entries; held only to move a pointer
    std::vector<Entry> entries;
    const std::size_t keep;
};
