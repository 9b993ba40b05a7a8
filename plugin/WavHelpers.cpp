#include "WavHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

bool decodeWavBase64 (const juce::String& base64, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, base64))
        return false;

    const auto size = bytes.getDataSize();
    if (size == 0)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes.getData(), size, false), true));
    if (reader == nullptr)
        return false;

    // A header may claim far more data than the file holds; size the buffer by
    // what is actually there so a hostile header cannot force a huge allocation.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
    if (bytesPerFrame <= 0)
        return false;

    auto frames = std::min (reader->lengthInSamples, (juce::int64) size / bytesPerFrame);
    frames = std::min (frames, (juce::int64) std::numeric_limits<int>::max());
    if (frames <= 0)
        return false;

    const auto channels = (int) reader->numChannels;
    juce::AudioBuffer<float> decoded (channels, (int) frames);
    reader->read (&decoded, 0, (int) frames, 0, true, true);

    buffer = std::move (decoded);
    sampleRate = reader->sampleRate;
    return true;
}

juce::String encodeWavBase64 (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    auto stream = std::make_unique<juce::MemoryOutputStream> (256);
    auto* rawStream = stream.get();

    const auto channels = buffer.getNumChannels();
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (channels);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (rawStream, sampleRate, layout, 32, {}, 0));
    if (writer == nullptr)
        return {};

    stream.release(); // the writer owns it now

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer->flush();

    auto text = juce::Base64::toBase64 (rawStream->getData(), rawStream->getDataSize());
    writer.reset();
    return text;
}

namespace
{
void writeTag (std::vector<std::byte>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::byte) tag[i]);
}

void writeUInt32 (std::vector<std::byte>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::byte) ((v >> (8 * i)) & 0xffu));
}

void writeUInt16 (std::vector<std::byte>& out, std::uint16_t v)
{
    out.push_back ((std::byte) (v & 0xffu));
    out.push_back ((std::byte) ((v >> 8) & 0xffu));
}

// Truncates toward zero and keeps the low 32 bits; out-of-range or NaN values give 0.
std::uint32_t truncatedLow32 (double v)
{
    if (! (std::abs (v) < 9.2e18))
        return 0;
    return (std::uint32_t) (std::uint64_t) (juce::int64) v;
}

std::int16_t toPcm16 (float sample)
{
    if (std::isnan (sample))
        return 0;
    const auto clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    const float scaled = clamped * 32767.0f; // single precision on purpose
    return (std::int16_t) std::lround (scaled); // halves away from zero
}
} // namespace

std::vector<std::byte> buildPcm16Wav (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    const auto n = (std::uint64_t) channels.size();
    const auto frames = channels.empty() ? (std::uint64_t) 0 : (std::uint64_t) channels.front().size();
    const std::uint64_t dataSize = n * frames * 2;

    std::vector<std::byte> out;
    out.reserve ((std::size_t) (44 + dataSize));

    writeTag (out, "RIFF");
    writeUInt32 (out, (std::uint32_t) (dataSize + 36));
    writeTag (out, "WAVE");
    writeTag (out, "fmt ");
    writeUInt32 (out, 16);
    writeUInt16 (out, 1);
    writeUInt16 (out, (std::uint16_t) n);
    writeUInt32 (out, truncatedLow32 (sampleRate));
    writeUInt32 (out, truncatedLow32 ((double) n * sampleRate * 2.0));
    writeUInt16 (out, (std::uint16_t) (n * 2));
    writeUInt16 (out, 16);
    writeTag (out, "data");
    writeUInt32 (out, (std::uint32_t) dataSize);

    for (std::uint64_t i = 0; i < frames; ++i)
    {
        for (const auto& channel : channels)
        {
            const auto v = (std::uint16_t) toPcm16 (channel[(std::size_t) i]);
            out.push_back ((std::byte) (v & 0xffu));
            out.push_back ((std::byte) (v >> 8));
        }
    }

    return out;
}
