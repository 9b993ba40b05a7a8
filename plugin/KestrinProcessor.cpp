#include "KestrinProcessor.h"
#include "KestrinEditor.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

KestrinProcessor::KestrinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

KestrinProcessor::~KestrinProcessor()
{
    // The editor closes the device before the processor goes; this only
    // guards against a device left open so its thread never outlives us.
    closePreviewDevice();
}

const juce::String KestrinProcessor::getName() const { return "Kestrin"; }

void KestrinProcessor::prepareToPlay (double sampleRate, int)
{
    const int channels = juce::jmax (1, getTotalNumInputChannels());
    const auto length = (std::uint64_t) (sampleRate * 60.0);

    // Allocate outside the lock so a message-thread reader waits only for the swap.
    std::vector<std::vector<float>> buffers ((std::size_t) channels, std::vector<float> ((std::size_t) length, 0.0f));
    std::vector<std::atomic<float>> peaks ((std::size_t) (length >> 10) + 2);

    {
        const juce::ScopedLock sl (captureStorageLock);
        hostSampleRate = sampleRate;
        captureSampleRate = sampleRate;
        captureChannels = channels;
        captureBuffers.swap (buffers);
        capturePeaks.swap (peaks);
        captureWritePos = 0;
        capturing = false;
    }
    // The old storage is freed here, after the lock.
}

void KestrinProcessor::releaseResources() {}

void KestrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;

    if (capturing.load() && ! captureBuffers.empty())
        captureBlock (buffer);

    if (isStandalone())
        buffer.clear();

    lastProcessBlockMs = juce::Time::getMillisecondCounterHiRes();

    renderPreview (buffer, hostSampleRate);
}

void KestrinProcessor::captureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const std::uint64_t pos = captureWritePos.load();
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

            // Peaks per 1024-sample stretch; a NaN never compares greater.
            for (std::uint64_t s = 0; s < n;)
            {
                const std::uint64_t k = (pos + s) >> 10;
                const std::uint64_t stretchEnd = juce::jmin (n, ((k + 1) << 10) - pos);
                float peak = 0.0f;
                for (; s < stretchEnd; ++s)
                {
                    const float a = std::abs (src[s]);
                    if (a > peak)
                        peak = a;
                }
                if (k < numPeaks && peak > capturePeaks[(std::size_t) k].load (std::memory_order_relaxed))
                    capturePeaks[(std::size_t) k].store (peak, std::memory_order_relaxed);
            }
        }
        captureWritePos = pos + n;
    }

    if (pos + n >= length)
        capturing = false;
}

double KestrinProcessor::getTailLengthSeconds() const { return 0.0; }
bool KestrinProcessor::acceptsMidi() const { return false; }
bool KestrinProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* KestrinProcessor::createEditor() { return new KestrinEditor (*this); }
bool KestrinProcessor::hasEditor() const { return true; }
int KestrinProcessor::getNumPrograms() { return 1; }
int KestrinProcessor::getCurrentProgram() { return 0; }
void KestrinProcessor::setCurrentProgram (int) {}
const juce::String KestrinProcessor::getProgramName (int) { return {}; }
void KestrinProcessor::changeProgramName (int, const juce::String&) {}

namespace
{
// Walks the framework's binary tree form exactly as ValueTree::readFromStream
// reads it and accepts the bytes only when that reader stays inside them. The
// reader itself trusts every count: a declared size or count beyond the bytes
// makes it allocate gigabytes or loop for billions of steps, and deep nesting
// overflows the stack, so a damaged or hostile blob is refused before it runs.
class SavedTreeCheck
{
public:
    SavedTreeCheck (const void* data, std::size_t size) : bytes (static_cast<const juce::uint8*> (data)), left (size) {}

    // True when readFromStream can read these bytes safely (valid tree or not).
    bool isSafe() { return tree (0) != Result::refused; }

private:
    enum class Result { tree, noTree, refused };
    static constexpr int maxDepth = 32;

    const juce::uint8* bytes;
    std::size_t left;

    bool take (std::size_t n)
    {
        if (n > left)
            return false;
        bytes += n;
        left -= n;
        return true;
    }

    // A NUL-terminated string; false when the bytes end first. Sets empty.
    bool string (bool& empty)
    {
        const auto* nul = static_cast<const juce::uint8*> (std::memchr (bytes, 0, left));
        if (nul == nullptr)
            return false;
        empty = nul == bytes;
        return take ((std::size_t) (nul - bytes) + 1);
    }

    // InputStream::readCompressedInt, refusing truncation and the one value it cannot negate.
    bool compressedInt (int& value)
    {
        if (left == 0)
            return false;
        const juce::uint8 sizeByte = *bytes;
        take (1);
        value = 0;
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4)
            return true;
        if ((std::size_t) numBytes > left)
            return false;
        juce::uint32 raw = 0;
        for (int i = 0; i < numBytes; ++i)
            raw |= (juce::uint32) bytes[i] << (8 * i);
        take ((std::size_t) numBytes);
        const auto num = (juce::int32) raw;
        if ((sizeByte >> 7) != 0)
        {
            if (num == std::numeric_limits<juce::int32>::min())
                return false;
            value = -num;
        }
        else
        {
            value = num;
        }
        return true;
    }

    // A count the reader loops over or reserves storage for: every item takes at least one byte.
    bool plausibleCount (int count) const { return count <= 0 || (std::size_t) count <= left; }

    bool var (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (left == 0)
            return false;
        const juce::uint8 marker = *bytes;
        take (1);
        switch (marker)
        {
            case 1: return take (4);                 // int
            case 2: case 3: return true;             // bool
            case 4: case 6: return take (8);         // double, int64
            case 7:                                  // array
            {
                int count = 0;
                if (depth >= maxDepth || ! compressedInt (count) || ! plausibleCount (count))
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! var (depth + 1))
                        return false;
                return true;
            }
            default: return take ((std::size_t) numBytes - 1); // text, binary, anything skipped
        }
    }

    Result tree (int depth)
    {
        if (depth > maxDepth)
            return Result::refused;
        bool emptyType = false;
        if (! string (emptyType))
            return Result::refused;
        if (emptyType)
            return Result::noTree;

        int numProps = 0;
        if (! compressedInt (numProps) || ! plausibleCount (numProps))
            return Result::refused;
        if (numProps < 0)
            return Result::tree; // the reader stops here

        for (int i = 0; i < numProps; ++i)
        {
            bool emptyName = false;
            if (! string (emptyName))
                return Result::refused;
            if (! emptyName && ! var (depth + 1))
                return Result::refused;
        }

        int numChildren = 0;
        if (! compressedInt (numChildren) || ! plausibleCount (numChildren))
            return Result::refused;
        for (int i = 0; i < numChildren; ++i)
        {
            const auto child = tree (depth + 1);
            if (child == Result::refused)
                return Result::refused;
            if (child == Result::noTree)
                break; // the reader returns the tree read so far
        }
        return Result::tree;
    }
};
} // namespace

void KestrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const SourceInfo info = getSourceInfo(); // the lock is held only for this copy

    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("version", 2, nullptr);
    tree.setProperty ("uiState", info.uiState, nullptr);
    tree.setProperty ("srcName", info.name, nullptr);
    tree.setProperty ("srcBpm", info.bpm, nullptr);
    tree.setProperty ("srcDemo", info.demo, nullptr);
    // A starter loop is reloaded by name, so its audio is never stored.
    if (! info.demo && ! info.wav.isEmpty())
        tree.setProperty ("srcWav", info.wav, nullptr);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    tree.writeToStream (out);
}

void KestrinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    if (! SavedTreeCheck (data, (std::size_t) sizeInBytes).isSafe())
        return;

    juce::MemoryInputStream in (data, (std::size_t) sizeInBytes, false);
    const auto tree = juce::ValueTree::readFromStream (in);
    if (! tree.isValid())
        return;

    SourceInfo restored;
    restored.uiState = tree.getProperty ("uiState", juce::String()).toString();
    restored.name = tree.getProperty ("srcName", juce::String()).toString();
    const double bpm = tree.getProperty ("srcBpm", 0.0);
    // NaN or infinity would travel to the page as a tempo; "none reported" is the honest reading.
    restored.bpm = std::isfinite (bpm) ? bpm : 0.0;
    restored.demo = tree.getProperty ("srcDemo", false);
    if (const auto* wav = tree.getProperty ("srcWav").getBinaryData())
        restored.wav = *wav;

    {
        const juce::ScopedLock sl (sourceLock);
        std::swap (sourceInfo, restored);
    }
    // The previous record is freed here, outside the lock.
}

bool KestrinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void KestrinProcessor::startCapture()
{
    {
        const juce::ScopedLock sl (captureStorageLock);
        for (auto& p : capturePeaks)
            p.store (0.0f, std::memory_order_relaxed);
    }
    captureWritePos = 0;
    capturing = true;
}

void KestrinProcessor::stopCapture() { capturing = false; }

double KestrinProcessor::getCapturedSeconds() const
{
    const juce::ScopedLock sl (captureStorageLock);
    return captureSampleRate > 0.0 ? (double) captureWritePos.load() / captureSampleRate : 0.0;
}

bool KestrinProcessor::getCapturedAudio (std::vector<std::vector<float>>& channels, double& sampleRate) const
{
    const juce::ScopedLock sl (captureStorageLock);
    const std::uint64_t n = captureWritePos.load();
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
    return CapturePeaksReader (captureStorageLock, capturePeaks, captureWritePos.load());
}

//==============================================================================
// Preview playback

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

//==============================================================================
// Source information

SourceInfo KestrinProcessor::getSourceInfo() const
{
    const juce::ScopedLock sl (sourceLock);
    return sourceInfo;
}

void KestrinProcessor::setSourceUiState (const juce::String& json)
{
    const juce::ScopedLock sl (sourceLock);
    sourceInfo.uiState = json;
}

void KestrinProcessor::setSourceAudio (const juce::String& name, double bpm, bool demo, juce::MemoryBlock& wav)
{
    // The caller's block takes the previous bytes and frees them outside the lock.
    const juce::ScopedLock sl (sourceLock);
    sourceInfo.name = name;
    sourceInfo.bpm = bpm;
    sourceInfo.demo = demo;
    sourceInfo.wav.swapWith (wav);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrinProcessor();
}
