#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One preview buffer of the processor with its sample rate. The looping clip
// also carries the loop's end; the one-shot clip always has 0 there.
struct PreviewClip
{
    juce::AudioBuffer<float> buffer; // channels x samples; 0 x 0 until first set
    double sampleRate = 0.0;         // Hz; 0 until first set
    double loopEndSeconds = 0.0;     // > 0 limits the loop, 0 loops the whole buffer
};

// What the processor's previewState holds.
enum PreviewState : int
{
    previewStopped = 0,
    previewLooping = 1, // the loop clip, over and over
    previewOnce = 2     // the one-shot clip, once
};
