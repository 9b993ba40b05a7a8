#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

// Stateless WAV helpers; safe on any thread, several calls at once.

// Reads a WAV file sent as base64 text into buffer and sampleRate. Returns true
// only when a WAV with at least one sample frame was read; on false both
// outputs are left as they were. Only the format and data chunks are read:
// integer samples of 8, 16, 24 or 32 bits or 32-bit floats, 1 to
// maxWavChannels channels, as many whole frames as the bytes present hold.
// Work and memory stay proportional to the text's length. Float samples that
// are not finite are read as 0, the others bounded to ±maxDecodedSample.
inline constexpr int maxWavChannels = 256;

// Far above anything the page's mixer makes (two channels at gain 1.5 under a
// master of 1.5 stay below 4.5 at full scale), far below what would overflow
// the host's processing.
inline constexpr float maxDecodedSample = 8.0f;

bool decodeWavBase64 (const juce::String& base64, juce::AudioBuffer<float>& buffer, double& sampleRate);

// Writes every channel and sample of buffer as a 32-bit float WAV file and
// returns its base64 text; empty when no writer could be made.
juce::String encodeWavBase64 (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The bytes of a 16-bit PCM WAV file with the fixed 44-byte header. Every
// channel must be at least as long as the first one.
std::vector<std::byte> buildPcm16Wav (const std::vector<std::vector<float>>& channels, double sampleRate);
