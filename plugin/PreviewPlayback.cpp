#include "KestrinProcessor.h"

#include <cmath>
#include <iterator>
#include <thread>

// Preview playback: the page's loop and one-shot clips mixed into the output,
// and the private output device that carries them while the host is stopped.

void KestrinProcessor::setLoopBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, double loopEndSeconds)
{
    {
        const juce::ScopedLock sl (previewLock);
        // Moves only: the clip's old storage goes back to the caller, who frees it after the lock.
        auto previous = std::move (loopClip.buffer);
        loopClip.buffer = std::move (buffer);
        buffer = std::move (previous);
        loopClip.sampleRate = sampleRate;
        loopClip.loopEndSeconds = loopEndSeconds;
    }
}

void KestrinProcessor::setShotBuffer (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    {
        const juce::ScopedLock sl (previewLock);
        auto previous = std::move (shotClip.buffer);
        shotClip.buffer = std::move (buffer);
        buffer = std::move (previous);
        shotClip.sampleRate = sampleRate;
        shotClip.loopEndSeconds = 0.0;
    }
}

void KestrinProcessor::storePreviewRequest (bool setPosition, double positionSeconds, int state)
{
    previewRequestsActive.fetch_add (1);

    // A render in its final stores finishes them in a few instructions; ours go after.
    while (previewFinalising.load())
        std::this_thread::yield();

    if (setPosition)
        previewPositionSeconds = positionSeconds;
    previewState = state;

    previewRequestSerial.fetch_add (1);
    previewRequestsActive.fetch_sub (1);
}

void KestrinProcessor::playPreviewLoop (double offsetSeconds)
{
    storePreviewRequest (true, offsetSeconds > 0.0 ? offsetSeconds : 0.0, previewLooping);
}

void KestrinProcessor::playPreviewOnce (double fromSeconds)
{
    storePreviewRequest (true, fromSeconds > 0.0 ? fromSeconds : 0.0, previewOnce);
}

void KestrinProcessor::stopPreview() { storePreviewRequest (false, 0.0, previewStopped); }

bool KestrinProcessor::isPreviewPlaying() const noexcept { return previewState.load() != previewStopped; }
int KestrinProcessor::getPreviewEndedCount() const noexcept { return previewEndedCount.load(); }

void KestrinProcessor::renderPreview (juce::AudioBuffer<float>& buffer, double outputSampleRate) noexcept
{
    // Read before the state, so a request that lands anywhere in this render changes it.
    const std::uint32_t serialAtStart = previewRequestSerial.load();

    const int s = previewState.load();
    if (s == previewStopped)
        return;

    const juce::GenericScopedTryLock<juce::CriticalSection> tryLock (previewLock);
    if (! tryLock.isLocked())
        return; // the message thread is swapping a clip: this block carries no preview

    const bool once = s != previewLooping;
    const PreviewClip& clip = once ? shotClip : loopClip;
    const int L = clip.buffer.getNumSamples();
    const int C = clip.buffer.getNumChannels();
    const double R = clip.sampleRate;

    // Non-finite rates count as unusable too: they would make every position NaN.
    if (L <= 1 || C <= 0 || ! (R > 0.0) || ! std::isfinite (R) || ! (outputSampleRate > 0.0)
        || ! std::isfinite (outputSampleRate))
        return;

    const double step = R / outputSampleRate;
    if (! std::isfinite (step))
        return;

    double end = (double) L;
    if (! once && clip.loopEndSeconds > 0.0)
        end = juce::jmin (R * clip.loopEndSeconds, (double) L);

    double p = previewPositionSeconds.load() * R;
    if (p >= end)
        p = once ? end : std::fmod (p, end);
    // A huge offset (or a loop end too small to divide by) must not leave NaN or infinity here.
    if (! std::isfinite (p) || p < 0.0)
        p = once ? end : 0.0;

    const int numOut = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float* const* out = numOut > 0 ? buffer.getArrayOfWritePointers() : nullptr;
    const float* const* in = clip.buffer.getArrayOfReadPointers();
    const double wrapAt = juce::jmax (end, 1.0);

    bool ended = false;
    for (int i = 0; i < numSamples; ++i)
    {
        if (p >= end - 1.0)
        {
            if (once)
            {
                ended = true;
                break;
            }
            p = std::fmod (p, wrapAt);
        }

        const int i0 = (int) p;
        const float frac = (float) (p - (double) i0);
        const int i1 = juce::jmin (L - 1, i0 + 1);

        for (int j = 0; j < numOut; ++j)
        {
            const float* x = in[juce::jmin (j, C - 1)];
            const float v = x[i0] + (x[i1] - x[i0]) * frac;
            if (std::isfinite (v))
                out[j][i] += v;
        }
        p += step;
    }

    // A request stored since this render began wins over its final stores.
    previewFinalising = true;
    const bool requestSince = previewRequestsActive.load() != 0 || previewRequestSerial.load() != serialAtStart;
    if (! requestSince)
    {
        previewPositionSeconds = p / R;
        if (ended)
            previewState = previewStopped;
    }
    previewFinalising = false;

    // The shot did play to its end, whatever was asked meanwhile.
    if (ended)
        previewEndedCount.fetch_add (1);
}

//==============================================================================
// Private output device

void KestrinProcessor::DirectOut::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                                     float* const* outputChannelData,
                                                                     int numOutputChannels, int numSamples,
                                                                     const juce::AudioIODeviceCallbackContext&)
{
    // Refer to the device's arrays in place; a fixed table keeps the buffer from allocating.
    float* channels[16] = {};
    int n = 0;
    for (int c = 0; c < numOutputChannels && n < (int) std::size (channels); ++c)
        if (outputChannelData[c] != nullptr)
            channels[n++] = outputChannelData[c];
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    if (n == 0 || numSamples <= 0 || processor.previewState.load() == previewStopped)
        return;

    // The host's processBlock carries the preview while it runs.
    if (juce::Time::getMillisecondCounterHiRes() - processor.lastProcessBlockMs.load() > 250.0)
    {
        juce::AudioBuffer<float> block (channels, n, numSamples);
        processor.renderPreview (block, processor.deviceSampleRate.load());
    }
}

void KestrinProcessor::DirectOut::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        processor.deviceSampleRate = device->getCurrentSampleRate();
}

void KestrinProcessor::DirectOut::audioDeviceStopped() {}

juce::String KestrinProcessor::initialisePreviewDevice (juce::AudioDeviceManager& manager)
{
    return manager.initialiseWithDefaultDevices (0, 2);
}

void KestrinProcessor::openPreviewDevice()
{
    // The standalone plays on its own device already.
    if (previewDevice != nullptr || isStandalone())
        return;

    auto manager = std::make_unique<juce::AudioDeviceManager>();
    const auto error = initialisePreviewDevice (*manager);

    // With no output device at all the framework reports no error but opens
    // nothing; that is a failure too, so the next tick tries again.
    if (error.isNotEmpty() || manager->getCurrentAudioDevice() == nullptr)
        return;

    manager->addAudioCallback (&directOut);
    previewDevice = std::move (manager);
}

void KestrinProcessor::closePreviewDevice()
{
    if (previewDevice == nullptr)
        return;

    previewDevice->removeAudioCallback (&directOut);
    previewDevice->closeAudioDevice();
    previewDevice.reset();
}

bool KestrinProcessor::isPreviewDeviceOpen() const noexcept { return previewDevice != nullptr; }
