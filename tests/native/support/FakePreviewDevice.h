/*
 * Gives tests a preview output with no sound card. PreviewTestProcessor counts each call to
 * initialisePreviewDevice and hands it to deviceSetup when a test has set one. FakeDeviceType
 * creates FakeDevice objects at 22050 Hz and writes each new pointer into a variable the test
 * owns. FakeDevice keeps the callback it is given between start and stop, and pull runs exactly
 * one audio callback on the test's thread.
 */
#pragma once

#include "KestrinProcessor.h"

#include <functional>
#include <utility>

// Stand-ins for the private output device: there is no sound card here, so
// tests plug these into the processor's device set-up.

// Reaches the preview lock and the device set-up, and counts the attempts to open a device.
struct PreviewTestProcessor : KestrinProcessor
{
    using KestrinProcessor::previewLock;

    std::function<juce::String (juce::AudioDeviceManager&)> deviceSetup;
    int deviceAttempts = 0;

    juce::String initialisePreviewDevice (juce::AudioDeviceManager& manager) override
    {
        ++deviceAttempts;
        // An empty deviceSetup falls back to the real set-up, so deviceAttempts rises on every
        // call either way, and the returned error string goes back to the caller unchanged.
        return deviceSetup ? deviceSetup (manager) : KestrinProcessor::initialisePreviewDevice (manager);
    }
};

// An output device that runs only when the test calls it.
struct FakeDevice : juce::AudioIODevice
{
    explicit FakeDevice (double r) : juce::AudioIODevice ("Fake", "Fake"), rate (r) {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64 }; }
    int getDefaultBufferSize() override { return 64; }
    // Ignores the requested channels, rate and buffer size, and always succeeds with an empty
    // error string.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { opened = true; return {}; }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        // Calling audioDeviceAboutToStart here, as a real device would, lets the callback learn
        // this device's rate and 64-sample block before any pull.
        callback = cb;
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        // std::exchange clears the callback before audioDeviceStopped runs, so a second stop
        // notifies nobody, and isPlaying is already false during the notification.
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 64; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    // Mask 3 sets bits 0 and 1, marking both outputs, L and R, as active.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One device callback into a block the device already filled with junk.
    juce::AudioBuffer<float> pull (int samples)
    {
        juce::AudioBuffer<float> out (2, samples);
        // Any sample the callback leaves untouched stays at 9.0f in the returned block, and with
        // no callback set the whole block comes back as 9.0f.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (out.getWritePointer (ch), 9.0f, samples);
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, samples, {});
        return out;
    }

    double rate;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

struct FakeDeviceType : juce::AudioIODeviceType
{
    // Holds a reference to the test's pointer, so that pointer must outlive this object.
    explicit FakeDeviceType (FakeDevice*& made) : juce::AudioIODeviceType ("Fake"), lastMade (made) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override { return wantInputs ? juce::StringArray() : juce::StringArray ("Fake"); }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override { return asInput ? -1 : 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        // Each call overwrites lastMade, so it always points at the most recently created device.
        return lastMade = new FakeDevice (22050.0);
    }
    FakeDevice*& lastMade;
};
