#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "PageConnection.h"

// One accepted "stretchAudio" request, run once on a thread of its own.
// Copies share the buffer and the weak page reference; both carry
// thread-safe reference counts, and the job thread never dereferences the
// page, only hands the reference back to the message thread.
struct StretchJob
{
    juce::WeakReference<PageConnection> page;
    std::weak_ptr<const void> pageAlive; // expires with the page; tested on the job's thread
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
// Runs the channels, and pieces of a long result, on as many threads as
// there are free cores and returns once all have ended; the input is only
// read.
juce::AudioBuffer<float> stretchAudio (const juce::AudioBuffer<float>& input, double sampleRate, double ratio);

// The same cut into at most pieces pieces per channel, however many cores
// are free (fewer when the input is too short for them): for tests.
juce::AudioBuffer<float> stretchAudioInPieces (const juce::AudioBuffer<float>& input, double sampleRate, double ratio, int pieces);

// The base64 text of the result as a 32-bit float WAV file at sampleRate,
// what encodeWavBase64 gives, written on as many threads as there are free
// cores.
juce::String encodeStretchResult (const juce::AudioBuffer<float>& result, double sampleRate);

// The job's body: stretches, encodes a 32-bit float WAV at the input's rate
// and posts the delivery with MessageManager::callAsync.
void runStretchJob (const StretchJob& job);

// What the page can ask for: the audition plays the loop at 0.5 to 2 times
// its tempo, and the longest take it holds is a 60-second capture (a second's
// margin covers the page resampling it). Requests outside these bounds are
// refused: they could only tie up threads and memory.
inline constexpr double stretchMinRatio = 0.5;
inline constexpr double stretchMaxRatio = 2.0;
inline constexpr double stretchMaxInputSeconds = 61.0;
inline constexpr double stretchMaxSampleRate = 384000.0;
// Inputs of accepted jobs that wait for a thread hold at most this much.
inline constexpr std::size_t stretchMaxWaitingBytes = 256u << 20;

bool isStretchRatioAccepted (double ratio);
bool isStretchInputAccepted (const juce::AudioBuffer<float>& input, double sampleRate);

// Runs the job on a thread of its own once a stretch thread is free: no more
// stretch threads run at once than the process has cores, and accepted jobs
// wait their turn in order. A job whose page has gone by the time it would
// start is dropped without running. False when it must wait and the waiting
// inputs would pass stretchMaxWaitingBytes, or no thread could be started.
// Jobs still running when the module is unloaded are waited for, so no
// thread is left executing code that is gone.
bool launchStretchJob (StretchJob job);

// How busy the stretch threads are (tests and diagnostics).
struct StretchLoad
{
    int threads = 0;           // stretch threads running now
    int waiting = 0;           // accepted jobs waiting for a thread
    int peakThreads = 0;       // most stretch threads ever running at once
    std::uint64_t dropped = 0; // jobs dropped because their page had gone
    int limit = 0;             // the most that may run at once
    std::size_t waitingBytes = 0; // input samples held by waiting jobs
};
StretchLoad getStretchLoad();

// Message thread: emits the result as "ksStretchResult" unless the page has gone.
void deliverStretchResult (const StretchResultDelivery& delivery);
