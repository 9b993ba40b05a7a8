#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

// Stateless WAV helpers; safe on any thread, several calls at once.

// Reads a WAV file sent as base64 text into buffer and sampleRate. Returns true
// only when a WAV with at least one sample frame was read; on false both
// outputs are left as they were.
bool decodeWavBase64 (const juce::String& base64, juce::AudioBuffer<float>& buffer, double& sampleRate);

// Writes every channel and sample of buffer as a 32-bit float WAV file and
// returns its base64 text; empty when no writer could be made.
juce::String encodeWavBase64 (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The bytes of a 16-bit PCM WAV file with the fixed 44-byte header. Every
// channel must be at least as long as the first one.
std::vector<std::byte> buildPcm16Wav (const std::vector<std::vector<float>>& channels, double sampleRate);
