#include "StretchResultWav.h"

#include "Base64Codec.h"
#include "StretchMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
void put32 (std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

void put16 (std::uint8_t* p, std::uint16_t v)
{
    p[0] = (std::uint8_t) v;
    p[1] = (std::uint8_t) (v >> 8);
}

void putTag (std::uint8_t* p, const char* tag)
{
    std::memcpy (p, tag, 4);
}

// Bytes encoded per round: a whole number of base64 groups, small enough to
// stay in the first-level cache.
constexpr std::size_t chunkBytes = 3 * 1024;
} // namespace

StretchResultWav::StretchResultWav (const juce::AudioBuffer<float>& b, double sampleRate)
    : buffer (b), channels (b.getNumChannels())
{
    const auto frames = (std::uint64_t) juce::jmax (0, b.getNumSamples());
    const std::uint64_t dataBytes = frames * (std::uint64_t) channels * 4;
    // The framework's writer turns to other layouts beyond two channels and
    // past 4 GiB, and truncates the rate to an int.
    if (channels < 1 || channels > 2 || frames == 0 || dataBytes > 0x7fff0000ull
        || ! std::isfinite (sampleRate) || sampleRate < 1.0 || sampleRate > 1.0e6)
        return;
   #if ! JUCE_LITTLE_ENDIAN
    return; // the samples are copied as they lie in memory
   #endif

    const auto frameBytes = (std::uint16_t) (channels * 4);
    auto* h = header.data();
    putTag (h, "RIFF");
    put32 (h + 4, (std::uint32_t) (96 + dataBytes));
    putTag (h + 8, "WAVE");
    putTag (h + 12, "JUNK"); // padding that lets the file grow into RF64
    put32 (h + 16, 52);
    putTag (h + 72, "fmt ");
    put32 (h + 76, 16);
    put16 (h + 80, 3); // IEEE float
    put16 (h + 82, (std::uint16_t) channels);
    put32 (h + 84, (std::uint32_t) (int) sampleRate);
    put32 (h + 88, (std::uint32_t) (int) ((double) frameBytes * sampleRate));
    put16 (h + 92, frameBytes);
    put16 (h + 94, 32);
    putTag (h + 96, "data");
    put32 (h + 100, (std::uint32_t) dataBytes);

    fileSize = headerBytes + (std::size_t) dataBytes;
    groups = (fileSize + 2) / 3;
    // Written in place: the text is made once, at its full size, and never copied.
    text.preallocateBytes (groups * 4);
    out = text.getCharPointer().getAddress();
    adviseLargePages (out, groups * 4);
    ok = true;
}

void StretchResultWav::fileBytes (std::uint8_t* dest, std::size_t from, std::size_t n) const
{
    if (from < headerBytes)
    {
        const std::size_t h = std::min (n, headerBytes - from);
        std::memcpy (dest, header.data() + from, h);
        dest += h;
        from += h;
        n -= h;
    }
    if (n == 0)
        return;

    // Samples interleaved frame by frame, each a little-endian float.
    static_assert (sizeof (float) == 4);
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (channels - 1);
    auto sampleAt = [&] (std::size_t sample)
    {
        return (channels == 2 && (sample & 1) != 0) ? right[sample / 2] : left[sample / (std::size_t) channels];
    };

    std::size_t sample = (from - headerBytes) / 4;
    const std::size_t skip = (from - headerBytes) % 4;
    if (skip != 0) // the tail of a sample cut by the previous group
    {
        const float v = sampleAt (sample++);
        std::uint8_t bytes[4];
        std::memcpy (bytes, &v, 4);
        const std::size_t take = std::min (n, 4 - skip);
        std::memcpy (dest, bytes + skip, take);
        dest += take;
        n -= take;
    }

    // Whole samples; this machine stores floats little-endian, as the file does.
    std::size_t whole = n / 4;
    if (channels == 2)
    {
        if (whole > 0 && (sample & 1) != 0)
        {
            std::memcpy (dest, right + sample / 2, 4);
            dest += 4;
            ++sample;
            --whole;
            n -= 4;
        }
        std::size_t frame = sample / 2;
        for (; whole >= 2; whole -= 2, n -= 8, sample += 2, dest += 8, ++frame)
        {
            std::memcpy (dest, left + frame, 4);
            std::memcpy (dest + 4, right + frame, 4);
        }
    }
    else
    {
        std::memcpy (dest, left + sample, whole * 4);
        dest += whole * 4;
        sample += whole;
        n -= whole * 4;
    }
    for (; n >= 4; n -= 4, dest += 4)
    {
        const float v = sampleAt (sample++);
        std::memcpy (dest, &v, 4);
    }
    if (n > 0) // the head of a sample the next group finishes
    {
        const float v = sampleAt (sample);
        std::memcpy (dest, &v, n);
    }
}

void StretchResultWav::writePart (int part, int parts)
{
    if (! ok || parts < 1 || part < 0 || part >= parts)
        return;

    const std::size_t g0 = groups * (std::size_t) part / (std::size_t) parts;
    const std::size_t g1 = groups * (std::size_t) (part + 1) / (std::size_t) parts;
    std::uint8_t bytes[chunkBytes];
    for (std::size_t g = g0; g < g1;)
    {
        const std::size_t count = std::min (g1 - g, chunkBytes / 3);
        const std::size_t from = g * 3;
        const std::size_t n = std::min (count * 3, fileSize - from);
        fileBytes (bytes, from, n);
        base64::encodeInto (bytes, n, out + g * 4);
        g += count;
    }
}

juce::String StretchResultWav::take()
{
    if (! ok)
        return {};
    out[groups * 4] = 0;
    ok = false;
    out = nullptr;
    return std::move (text);
}
