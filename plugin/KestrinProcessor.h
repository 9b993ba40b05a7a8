#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "SourceInfo.h"

// The audio processor of both deliverables: passes audio through (plug-in),
// captures up to a minute of input on request, records the host tempo and
// time-stamps every audio callback.
class KestrinProcessor : public juce::AudioProcessor
{
public:
    KestrinProcessor();
    ~KestrinProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Capture control, message thread.
    void startCapture();
    void stopCapture();
    double getCapturedSeconds() const;
    bool getCapturedAudio (std::vector<std::vector<float>>& channels, double& sampleRate) const;

    // Status accessors, message thread, lock-free.
    bool isCapturing() const noexcept { return capturing.load(); }
    double getHostBpm() const noexcept { return hostBpm.load(); }
    double getLastProcessBlockMs() const noexcept { return lastProcessBlockMs.load(); }

    // In-place read access to the capture peaks and the write position. Holds
    // the storage lock for its lifetime so a concurrent prepareToPlay cannot
    // free the entries under the reader; the audio thread never takes it.
    class CapturePeaksReader
    {
    public:
        const std::atomic<float>* data() const noexcept { return peaks.data(); }
        std::size_t size() const noexcept { return peaks.size(); }
        float operator[] (std::size_t i) const noexcept { return peaks[i].load (std::memory_order_relaxed); }
        std::uint64_t writePos;

    private:
        friend class KestrinProcessor;
        CapturePeaksReader (const juce::CriticalSection& lock, const std::vector<std::atomic<float>>& p, std::uint64_t pos)
            : writePos (pos), guard (lock), peaks (p) {}
        const juce::ScopedLock guard;
        const std::vector<std::atomic<float>>& peaks;
    };
    CapturePeaksReader getCapturePeaks() const;

    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }

    // Preview playback, message thread.
    void setLoopBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, double loopEndSeconds);
    void setShotBuffer (juce::AudioBuffer<float>& buffer, double sampleRate);
    void playPreviewLoop (double offsetSeconds);
    void playPreviewOnce (double fromSeconds);
    void stopPreview();
    bool isPreviewPlaying() const noexcept;
    int getPreviewEndedCount() const noexcept;

    // Private output device that keeps previews audible while the host is stopped; message thread.
    void openPreviewDevice();
    void closePreviewDevice();
    bool isPreviewDeviceOpen() const noexcept;

    // The page's report on the loaded loop; message thread.
    SourceInfo getSourceInfo() const;
    void setSourceUiState (const juce::String& json);
    void setSourceAudio (const juce::String& name, double bpm, bool demo, juce::MemoryBlock& wav);

private:
    void captureBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    // Capture storage. Written by the audio thread in place while capturing;
    // replaced only by prepareToPlay, which swaps it under captureStorageLock
    // (never concurrent with processBlock, by the framework's contract). The
    // message-thread readers hold the same lock, so they never see freed memory.
    std::vector<std::vector<float>> captureBuffers;
    std::vector<std::atomic<float>> capturePeaks; // relaxed: readers accept before or after a raise
    std::atomic<std::uint64_t> captureWritePos { 0 };
    std::atomic<bool> capturing { false };
    double captureSampleRate = 44100.0; // prepareToPlay only
    int captureChannels = 2;            // prepareToPlay only
    juce::CriticalSection captureStorageLock; // prepareToPlay and message-thread readers only

    std::atomic<double> hostBpm { 0.0 };            // written by the audio thread
    std::atomic<double> lastProcessBlockMs { 0.0 }; // written by the audio thread
    std::atomic<double> deviceSampleRate { 0.0 };

    double hostSampleRate = 44100.0; // prepareToPlay only

    SourceInfo sourceInfo;        // guarded by sourceLock
    juce::CriticalSection sourceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinProcessor)
};
