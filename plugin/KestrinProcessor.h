#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "PreviewClip.h"
#include "SourceInfo.h"

// The audio processor of both deliverables: passes audio through (plug-in),
// captures up to a minute of input on request, records the host tempo,
// time-stamps every audio callback and mixes the page's previews into its
// output (or into a private output device while the host is stopped).
// Its parts live in files of their own: KestrinProcessor.cpp (buses and the
// audio callback), CaptureAndTempo.cpp, PreviewPlayback.cpp, SavedSession.cpp.
class KestrinProcessor : public juce::AudioProcessor
{
public:
    // Callback of the private preview device: plays the previews while the
    // host has stopped calling processBlock. Runs on the device's audio thread.
    class DirectOut : public juce::AudioIODeviceCallback
    {
    public:
        explicit DirectOut (KestrinProcessor& owner) : processor (owner) {}
        ~DirectOut() override = default;

        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                               float* const* outputChannelData, int numOutputChannels,
                                               int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;

    private:
        KestrinProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (DirectOut)
    };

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
    bool isCapturing() const noexcept { return (captureState.load() & captureFlag) != 0; }
    double getHostBpm() const noexcept { return hostBpm.load(); }
    double getLastProcessBlockMs() const noexcept { return lastProcessBlockMs.load(); }

    // In-place read access to the capture peaks and the write position. Holds
    // the storage lock for its lifetime so a concurrent prepareToPlay cannot
    // free the entries under the reader; the audio thread never takes it.
    // The position is read once the lock is held, so it belongs to the same
    // store as the peaks (preparation resets both under the lock).
    class CapturePeaksReader
    {
    public:
        const std::atomic<float>* data() const noexcept { return peaks.data(); }
        std::size_t size() const noexcept { return peaks.size(); }
        float operator[] (std::size_t i) const noexcept { return peaks[i].load (std::memory_order_relaxed); }

    private:
        friend class KestrinProcessor;
        CapturePeaksReader (const juce::CriticalSection& lock, const std::vector<std::atomic<float>>& p,
                            const std::atomic<std::uint64_t>& state)
            : guard (lock), peaks (p), writePos (state.load() & capturePositionMask) {}
        const juce::ScopedLock guard;
        const std::vector<std::atomic<float>>& peaks;

    public:
        const std::uint64_t writePos;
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
    double getPreviewPositionSeconds() const noexcept { return previewPositionSeconds.load(); }

    // Adds the active preview clip into the block. Audio threads only (processBlock
    // at the host's rate, DirectOut at the device's); never waits or allocates.
    void renderPreview (juce::AudioBuffer<float>& buffer, double outputSampleRate) noexcept;

    // Private output device that keeps previews audible while the host is stopped; message thread.
    void openPreviewDevice();
    void closePreviewDevice();
    bool isPreviewDeviceOpen() const noexcept;

    // Folder of the last "Save groove" that wrote its file, so the next dialog,
    // in this or a reopened window, starts there. Message thread only.
    juce::File lastSaveFolder;

    // The page's report on the loaded loop; message thread. While reports are
    // held the two setters change nothing.
    SourceInfo getSourceInfo() const;
    void setSourceUiState (const juce::String& json);
    void setSourceAudio (const juce::String& name, double bpm, bool demo, juce::MemoryBlock& wav);

    // The page's reports are held (the setters change nothing) while a page
    // starts: from a window's construction, a page that starts again or a
    // session set from outside (setStateInformation with a session other than
    // the one held), until that page has been restored. The newest held edit
    // state is kept, since the page reports an edit state only when it changed.
    // Message thread, except the hold that setStateInformation sets.
    void holdSourceReports();
    // Ends the hold and returns true, unless a session was set from outside
    // since the count `sessionLoadsSeen` (the page then showing was restored
    // from an earlier session; the page that shows the new one releases it).
    // With takeHeldEdits the newest held edit state becomes the session's.
    bool releaseSourceReports (std::uint32_t sessionLoadsSeen, bool takeHeldEdits);
    bool areSourceReportsHeld() const;

    // Counts the sessions set from outside; an open window shows each new one.
    // Any thread.
    std::uint32_t getSessionLoadCount() const noexcept { return sessionLoads.load(); }

protected:
    // Opens the manager's default output device; returns the framework's error
    // text. Virtual so that a device of another kind can stand in for it.
    virtual juce::String initialisePreviewDevice (juce::AudioDeviceManager& manager);

private:
    // Capture and host tempo (CaptureAndTempo.cpp).
    void prepareCapture (double sampleRate);
    void readHostTempo() noexcept;
    void captureBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    // Preview playback (PreviewPlayback.cpp).
    void storePreviewRequest (bool setPosition, double positionSeconds, int state);

    // Capture storage. Written by the audio thread in place while capturing;
    // replaced only by prepareToPlay, which swaps it under captureStorageLock
    // (never concurrent with processBlock, by the framework's contract). The
    // message-thread readers hold the same lock, so they never see freed memory.
    std::vector<std::vector<float>> captureBuffers;
    std::vector<std::atomic<float>> capturePeaks; // relaxed: readers accept before or after a raise

    // Whether a capture runs (captureFlag) and its write position (the other
    // bits), in one word so that a start or stop can never be overwritten by
    // the audio thread's advance. The message thread stores it (start, stop),
    // prepareToPlay resets it, and the audio thread advances it only by a
    // compare-exchange against the value it began the block with, so whatever
    // was stored meanwhile wins and that block's samples count for nothing.
    static constexpr std::uint64_t captureFlag = std::uint64_t { 1 } << 63;
    static constexpr std::uint64_t capturePositionMask = captureFlag - 1;
    std::atomic<std::uint64_t> captureState { 0 };
    double captureSampleRate = 44100.0; // written by prepareToPlay, read by the message thread, both under captureStorageLock
    juce::CriticalSection captureStorageLock; // prepareToPlay and message-thread readers only

    std::atomic<double> hostBpm { 0.0 };            // written by the audio thread
    std::atomic<double> lastProcessBlockMs { 0.0 }; // written by the audio thread
    std::atomic<double> deviceSampleRate { 0.0 };   // written when the private device starts, read by DirectOut

    DirectOut directOut { *this };
    std::unique_ptr<juce::AudioDeviceManager> previewDevice; // message thread only; set while the device is open

    PreviewClip loopClip; // guarded by previewLock
    PreviewClip shotClip; // guarded by previewLock

protected:
    // Entered (waiting) by the message thread only around moving a buffer into
    // a clip; the audio threads only try it and skip the block when it is busy.
    juce::CriticalSection previewLock;

private:
    // Written by the message thread's play/stop requests and by the renderer
    // (final position, one-shot end); read by both, plain atomics.
    std::atomic<int> previewState { previewStopped };
    std::atomic<double> previewPositionSeconds { 0.0 };
    std::atomic<int> previewEndedCount { 0 }; // incremented by the renderer only

    // Keep a render's final stores from overwriting a request stored while it
    // ran. The message thread bumps previewRequestsActive around its stores and
    // previewRequestSerial after them, and waits while a render is in its final
    // stores (previewFinalising); the renderer skips its stores when a request
    // began or finished since it started. The audio side never waits.
    std::atomic<int> previewRequestsActive { 0 };
    std::atomic<std::uint32_t> previewRequestSerial { 0 };
    std::atomic<bool> previewFinalising { false };

    double hostSampleRate = 44100.0; // written by prepareToPlay, read by processBlock (never at once, by the framework's contract)

    SourceInfo sourceInfo; // guarded by sourceLock; its WAV bytes are shared and never changed, so a copy may be read after the lock
    bool sourceReportsHeld = false; // guarded by sourceLock
    std::optional<juce::String> heldUiState; // the newest edit state reported while held; guarded by sourceLock
    juce::CriticalSection sourceLock;
    // Raised by setStateInformation (any thread the host uses) under sourceLock,
    // so a release compares it with the hold it ends; read by the window's timer.
    std::atomic<std::uint32_t> sessionLoads { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinProcessor)
};
