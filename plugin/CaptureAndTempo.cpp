#include "KestrinProcessor.h"

#include <cmath>

// Capture of up to a minute of input, its level peaks, and the host tempo.

void KestrinProcessor::prepareCapture (double sampleRate)
{
    const int channels = juce::jmax (1, getTotalNumInputChannels());
    const auto length = (std::uint64_t) (sampleRate * 60.0);

    // Allocate outside the lock so a message-thread reader waits only for the swap.
    std::vector<std::vector<float>> buffers ((std::size_t) channels, std::vector<float> ((std::size_t) length, 0.0f));
    std::vector<std::atomic<float>> peaks ((std::size_t) (length >> 10) + 2);

    {
        const juce::ScopedLock sl (captureStorageLock);
        captureSampleRate = sampleRate;
        captureBuffers.swap (buffers);
        capturePeaks.swap (peaks);
        captureState = 0;
    }
    // The old storage is freed here, after the lock.
}

void KestrinProcessor::readHostTempo() noexcept
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;
}

void KestrinProcessor::captureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const std::uint64_t state = captureState.load();
    if ((state & captureFlag) == 0 || captureBuffers.empty())
        return;

    const std::uint64_t pos = state & capturePositionMask;
    const std::uint64_t length = captureBuffers.front().size();
    const std::uint64_t room = length > pos ? length - pos : 0;
    const std::uint64_t n = juce::jmin (room, (std::uint64_t) juce::jmax (0, buffer.getNumSamples()));

    if (n > 0)
    {
        const int channels = juce::jmin (buffer.getNumChannels(), (int) captureBuffers.size());
        const std::size_t numPeaks = capturePeaks.size();

        for (int c = 0; c < channels; ++c)
        {
            const float* src = buffer.getReadPointer (c);
            float* dst = captureBuffers[(std::size_t) c].data() + pos;
            std::copy (src, src + n, dst);

            // Peaks per 1024-sample stretch; a NaN never compares greater. The
            // first channel to enter a stretch replaces its entry, so a value
            // left there by a block that a restart overtook does not last.
            for (std::uint64_t s = 0; s < n;)
            {
                const std::uint64_t k = (pos + s) >> 10;
                const bool entering = c == 0 && ((pos + s) & 1023) == 0;
                const std::uint64_t stretchEnd = juce::jmin (n, ((k + 1) << 10) - pos);
                float peak = 0.0f;
                for (; s < stretchEnd; ++s)
                {
                    const float a = std::abs (src[s]);
                    if (a > peak)
                        peak = a;
                }
                if (k < numPeaks && (entering || peak > capturePeaks[(std::size_t) k].load (std::memory_order_relaxed)))
                    capturePeaks[(std::size_t) k].store (peak, std::memory_order_relaxed);
            }
        }
    }

    // A start or stop stored since the load wins; the capture ends when full.
    const std::uint64_t end = pos + n;
    auto expected = state;
    captureState.compare_exchange_strong (expected, end >= length ? end : (end | captureFlag));
}

void KestrinProcessor::startCapture()
{
    {
        const juce::ScopedLock sl (captureStorageLock);
        for (auto& p : capturePeaks)
            p.store (0.0f, std::memory_order_relaxed);
    }
    captureState = captureFlag; // position 0
}

void KestrinProcessor::stopCapture() { captureState.fetch_and (capturePositionMask); }

double KestrinProcessor::getCapturedSeconds() const
{
    const juce::ScopedLock sl (captureStorageLock);
    return captureSampleRate > 0.0 ? (double) (captureState.load() & capturePositionMask) / captureSampleRate : 0.0;
}

bool KestrinProcessor::getCapturedAudio (std::vector<std::vector<float>>& channels, double& sampleRate) const
{
    const juce::ScopedLock sl (captureStorageLock);
    const std::uint64_t n = (captureState.load() & capturePositionMask);
    if (n == 0 || captureBuffers.empty())
        return false;

    channels.clear();
    for (const auto& channel : captureBuffers)
        channels.emplace_back (channel.begin(), channel.begin() + (std::ptrdiff_t) n);
    sampleRate = captureSampleRate;
    return true;
}

KestrinProcessor::CapturePeaksReader KestrinProcessor::getCapturePeaks() const
{
    return CapturePeaksReader (captureStorageLock, capturePeaks, captureState);
}
