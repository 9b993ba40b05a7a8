#include "WavHelpers.h"

#include "Base64Codec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
std::uint32_t readU32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::uint16_t readU16 (const std::uint8_t* p)
{
    return (std::uint16_t) (p[0] | (p[1] << 8));
}

bool hasTag (const std::uint8_t* p, const char* tag)
{
    return std::memcmp (p, tag, 4) == 0;
}

// The part of a WAV file the decoder reads: its sample layout and where its
// sample bytes lie. Everything else in the file (metadata chunks) is ignored.
struct WavLayout
{
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t sampleRate = 0;
    bool isFloat = false;
    std::size_t dataOffset = 0;
    std::size_t frames = 0;
};

// What follows the format tag in the sub-format GUID of an extensible format chunk.
constexpr std::uint8_t subFormatTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// Sample layouts the decoder accepts: integer samples of 8, 16, 24 or 32 bits,
// or 32-bit floats, plainly or in the extensible format chunk.
bool readFormat (const std::uint8_t* fmt, std::uint32_t length, WavLayout& layout)
{
    if (length < 16)
        return false;

    auto tag = readU16 (fmt);
    if (tag == 0xfffe)
    {
        if (length < 40)
            return false;
        const auto* guid = fmt + 24;
        if (std::memcmp (guid + 2, subFormatTail, sizeof (subFormatTail)) != 0)
            return false;
        tag = readU16 (guid);
    }

    layout.channels = readU16 (fmt + 2);
    layout.sampleRate = readU32 (fmt + 4);
    layout.bitsPerSample = readU16 (fmt + 14);

    if (tag == 1)
    {
        const auto bits = layout.bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return false;
    }
    else if (tag == 3)
    {
        if (layout.bitsPerSample != 32)
            return false;
        layout.isFloat = true;
    }
    else
    {
        return false;
    }

    return layout.channels >= 1 && layout.channels <= maxWavChannels
        && layout.sampleRate >= 1 && layout.sampleRate <= (std::uint32_t) std::numeric_limits<int>::max();
}

// Walks the chunk list of the bytes present, whatever the RIFF header or a
// chunk claims, and finds the first format and data chunks. A data chunk cut
// short counts as far as its whole frames reach.
bool findLayout (const std::uint8_t* bytes, std::size_t size, WavLayout& layout)
{
    if (size < 12 || ! hasTag (bytes, "RIFF") || ! hasTag (bytes + 8, "WAVE"))
        return false;

    bool haveFormat = false;
    bool haveData = false;
    std::size_t dataOffset = 0;
    std::size_t dataBytes = 0;

    for (std::size_t at = 12; at + 8 <= size && ! (haveFormat && haveData);)
    {
        const auto* chunk = bytes + at;
        const auto length = readU32 (chunk + 4);
        const auto body = at + 8;
        const auto present = std::min ((std::size_t) length, size - body);

        if (! haveFormat && hasTag (chunk, "fmt "))
        {
            if (present < length || ! readFormat (bytes + body, length, layout))
                return false;
            haveFormat = true;
        }
        else if (! haveData && hasTag (chunk, "data"))
        {
            haveData = true;
            dataOffset = body;
            dataBytes = present;
        }

        at = body + (std::size_t) length + (length & 1u); // no overflow: size_t is 64 bits here
    }

    if (! haveFormat || ! haveData)
        return false;

    const auto bytesPerFrame = (std::size_t) layout.channels * (std::size_t) (layout.bitsPerSample / 8);
    layout.dataOffset = dataOffset;
    layout.frames = std::min (dataBytes / bytesPerFrame, (std::size_t) std::numeric_limits<int>::max());
    return layout.frames > 0;
}

// A plain RIFF file made of a 16-byte format chunk and the data chunk, read
// from a header of its own and the sample bytes in place: the framework's
// reader sees nothing but the samples and how they are laid out.
class PlainWavStream final : public juce::InputStream
{
public:
    PlainWavStream (const WavLayout& layout, const std::uint8_t* samples)
        : data (samples),
          dataSize ((juce::int64) layout.frames * layout.channels * (layout.bitsPerSample / 8))
    {
        const auto blockAlign = (std::uint32_t) layout.channels * (layout.bitsPerSample / 8u);
        auto* p = header;
        const auto tag = [&p] (const char* t) { std::memcpy (p, t, 4); p += 4; };
        const auto u32 = [&p] (std::uint32_t v) { for (int i = 0; i < 4; ++i) *p++ = (std::uint8_t) (v >> (8 * i)); };
        const auto u16 = [&p] (std::uint32_t v) { *p++ = (std::uint8_t) v; *p++ = (std::uint8_t) (v >> 8); };
        tag ("RIFF");
        u32 ((std::uint32_t) std::min<juce::int64> (dataSize + 36, 0xffffffff));
        tag ("WAVE");
        tag ("fmt ");
        u32 (16);
        u16 (layout.isFloat ? 3u : 1u);
        u16 (layout.channels);
        u32 (layout.sampleRate);
        u32 ((std::uint32_t) std::min<std::uint64_t> ((std::uint64_t) layout.sampleRate * blockAlign, 0xffffffff));
        u16 (blockAlign);
        u16 (layout.bitsPerSample);
        tag ("data");
        u32 ((std::uint32_t) std::min<juce::int64> (dataSize, 0xffffffff));
    }

    juce::int64 getTotalLength() override { return headerSize + dataSize; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<std::uint8_t*> (destBuffer);
        auto wanted = (juce::int64) juce::jmax (0, maxBytesToRead);
        int done = 0;

        if (position < headerSize && wanted > 0)
        {
            const auto n = std::min (wanted, headerSize - position);
            std::memcpy (dest, header + position, (std::size_t) n);
            position += n;
            done += (int) n;
            wanted -= n;
        }

        if (wanted > 0 && position < getTotalLength())
        {
            const auto n = std::min (wanted, getTotalLength() - position);
            std::memcpy (dest + done, data + (position - headerSize), (std::size_t) n);
            position += n;
            done += (int) n;
        }

        return done;
    }

private:
    static constexpr juce::int64 headerSize = 44;
    std::uint8_t header[headerSize] {};
    const std::uint8_t* data;
    juce::int64 dataSize;
    juce::int64 position = 0;
};
} // namespace

bool decodeWavBase64 (const juce::String& base64, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::MemoryBlock bytes;
    if (! base64::decode (base64, bytes))
        return false;

    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    WavLayout layout;
    if (! findLayout (data, bytes.getSize(), layout))
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new PlainWavStream (layout, data + layout.dataOffset), true));
    if (reader == nullptr || reader->numChannels != layout.channels
        || reader->lengthInSamples != (juce::int64) layout.frames || ! (reader->sampleRate > 0.0))
        return false;

    const auto frames = (int) layout.frames;
    juce::AudioBuffer<float> decoded ((int) layout.channels, frames);
    if (! reader->read (decoded.getArrayOfWritePointers(), decoded.getNumChannels(), 0, frames))
        return false;

    // Integer samples lie in -1 to 1; float files can hold anything. Whatever
    // the page sends reaches the host's output as a preview, so samples that
    // are not finite become silence and the rest stay within the bound.
    if (layout.isFloat)
    {
        for (int c = 0; c < decoded.getNumChannels(); ++c)
        {
            auto* samples = decoded.getWritePointer (c);
            for (int i = 0; i < frames; ++i)
            {
                const float v = samples[i];
                if (! (std::abs (v) <= maxDecodedSample))
                    samples[i] = std::isfinite (v) ? std::copysign (maxDecodedSample, v) : 0.0f;
            }
        }
    }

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

    auto text = base64::encode (rawStream->getData(), rawStream->getDataSize());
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
