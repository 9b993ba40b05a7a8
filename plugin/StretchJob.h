#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

#include "PageConnection.h"

// One accepted "stretchAudio" request, run once on a thread of its own.
// Copies share the buffer and the weak page reference; both carry
// thread-safe reference counts, and the job thread never dereferences the
// page, only hands the reference back to the message thread.
struct StretchJob
{
    juce::WeakReference<PageConnection> page;
    juce::String reqId;
    std::shared_ptr<const juce::AudioBuffer<float>> buffer; // never changed once decoded
    double sampleRate = 0.0;
    double ratio = 1.0;
};

// What a job posts back to the message thread.
struct StretchResultDelivery
{
    juce::WeakReference<PageConnection> page;
    juce::String reqId;
    juce::String base64; // empty when no result could be made
};

// Output length for an input of inLen samples played ratio times as fast:
// inLen / ratio rounded half to even, at least 1. Returns 0 when it does not
// fit a 32-bit count (or ratio is not a usable number).
int stretchOutputLength (int inLen, double ratio);

// Changes the length of input to stretchOutputLength (inLen, ratio) samples
// without changing pitch, aligned with the input. Reads at most two channels;
// mono in gives mono out. Returns an empty buffer when the length is unusable.
// Runs the channels, and pieces of a long result, on threads of their own
// and returns once all have ended; the input is only read.
juce::AudioBuffer<float> stretchAudio (const juce::AudioBuffer<float>& input, double sampleRate, double ratio);

// The job's body: stretches, encodes a 32-bit float WAV at the input's rate
// and posts the delivery with MessageManager::callAsync.
void runStretchJob (const StretchJob& job);

// Runs the job on a fresh thread of its own; false when no thread could be
// started. Jobs still running when the module is unloaded are waited for, so
// no thread is left executing code that is gone.
bool launchStretchJob (StretchJob job);

// Message thread: emits the result as "ksStretchResult" unless the page has gone.
void deliverStretchResult (const StretchResultDelivery& delivery);
