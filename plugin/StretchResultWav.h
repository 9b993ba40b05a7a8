#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The base64 text of the 32-bit float WAV file that encodeWavBase64 writes
// for a stretch result, character for character, made without the WAV file:
// the samples are read from the buffer and encoded straight into the text,
// in parts that may run on different threads. Only mono and stereo buffers
// at a plain sample rate are handled here; anything else is left to
// encodeWavBase64 (usable() is false).
class StretchResultWav
{
public:
    // Reserves the whole text. The buffer must outlive this and stay unchanged.
    StretchResultWav (const juce::AudioBuffer<float>& buffer, double sampleRate);

    bool usable() const { return ok; }

    // Writes the part'th of parts roughly equal slices of the text. Distinct
    // parts may run at the same time on different threads.
    void writePart (int part, int parts);

    // The finished text, once every part has been written.
    juce::String take();

    static constexpr std::size_t headerBytes = 104;

private:
    // Fills dest with the file's bytes [from, from + n).
    void fileBytes (std::uint8_t* dest, std::size_t from, std::size_t n) const;

    const juce::AudioBuffer<float>& buffer;
    int channels = 0;
    std::size_t fileSize = 0, groups = 0;
    std::array<std::uint8_t, headerBytes> header {};
    juce::String text;
    char* out = nullptr;
    bool ok = false;
};
