#include <gtest/gtest.h>

#include "WavHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
std::uint32_t u32At (const std::vector<std::byte>& b, std::size_t at)
{
    return (std::uint32_t) std::to_integer<unsigned> (b[at]) | ((std::uint32_t) std::to_integer<unsigned> (b[at + 1]) << 8)
         | ((std::uint32_t) std::to_integer<unsigned> (b[at + 2]) << 16) | ((std::uint32_t) std::to_integer<unsigned> (b[at + 3]) << 24);
}

std::uint16_t u16At (const std::vector<std::byte>& b, std::size_t at)
{
    return (std::uint16_t) (std::to_integer<unsigned> (b[at]) | (std::to_integer<unsigned> (b[at + 1]) << 8));
}

std::string tagAt (const std::vector<std::byte>& b, std::size_t at)
{
    return std::string (reinterpret_cast<const char*> (b.data() + at), 4);
}

juce::String toBase64 (const std::vector<std::byte>& b)
{
    return juce::Base64::toBase64 (b.data(), b.size());
}

juce::String toBase64 (const juce::MemoryBlock& b)
{
    return juce::Base64::toBase64 (b.getData(), b.getSize());
}

// A WAV written by the framework's writer at the given depth, channels filled with a ramp.
juce::MemoryBlock frameworkWav (int channels, int frames, int bits, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned) channels, bits, {}, 0));
        juce::AudioBuffer<float> b (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, 0.5f * std::sin (0.01f * (float) (i + 100 * c)));
        writer->writeFromAudioSampleBuffer (b, 0, frames);
    }
    return block;
}

std::vector<float> samples16 (const std::vector<std::byte>& wav)
{
    std::vector<float> out;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        out.push_back ((float) (std::int16_t) u16At (wav, at));
    return out;
}
} // namespace

TEST (WavHelpers, DecodeRefusesInvalidBase64AndNonWav)
{
    const auto good = toBase64 (frameworkWav (1, 64, 16, 44100.0));
    const juce::String cases[] = {
        "",
        good.substring (0, 8) + " " + good.substring (8),  // a space
        good.substring (0, 8) + "\n" + good.substring (8), // a line break
        good.substring (0, good.length() - 1),             // not a multiple of four
        "=AAA" + good,                                      // padding in first place
        "A=AA" + good,                                      // padding in second place
        good.substring (0, 12) + "*" + good.substring (13), // outside the alphabet
        juce::Base64::toBase64 ("this is plain text, not a wave file at all"),
    };

    for (const auto& text : cases)
    {
        juce::AudioBuffer<float> buffer (1, 3);
        buffer.clear();
        double rate = 12.0;
        EXPECT_FALSE (decodeWavBase64 (text, buffer, rate)) << text.substring (0, 20);
        EXPECT_EQ (buffer.getNumChannels(), 1);
        EXPECT_EQ (buffer.getNumSamples(), 3);
        EXPECT_EQ (rate, 12.0);
    }
}

TEST (WavHelpers, DecodeRefusesEmptyFilesAndBadHeaders)
{
    // No sample frames.
    auto empty = buildPcm16Wav ({ {}, {} }, 44100.0);
    // Rate 0 in the header.
    auto rateZero = buildPcm16Wav ({ std::vector<float> (32, 0.25f) }, 0.0);
    // 64 bits per sample in the header.
    auto deep = buildPcm16Wav ({ std::vector<float> (32, 0.25f) }, 44100.0);
    deep[34] = (std::byte) 64;
    deep[32] = (std::byte) 8;

    for (const auto* file : { &empty, &rateZero, &deep })
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        EXPECT_FALSE (decodeWavBase64 (toBase64 (*file), buffer, rate));
    }
}

TEST (WavHelpers, DecodeReadsIntegerFilesOfAnyDepth)
{
    struct Case { int channels, bits, frames; double rate; };
    for (auto c : { Case { 1, 16, 1000, 44100.0 }, Case { 2, 24, 777, 48000.0 }, Case { 3, 16, 5, 22050.0 } })
    {
        const auto file = frameworkWav (c.channels, c.frames, c.bits, c.rate);
        juce::AudioBuffer<float> buffer (7, 7);
        double rate = 0.0;
        ASSERT_TRUE (decodeWavBase64 (toBase64 (file), buffer, rate));
        EXPECT_EQ (buffer.getNumChannels(), c.channels);
        EXPECT_EQ (buffer.getNumSamples(), c.frames);
        EXPECT_EQ (rate, c.rate);
        const float tolerance = c.bits == 16 ? 1.0f / 32767.0f : 1.0f / 8388607.0f;
        EXPECT_NEAR (buffer.getSample (c.channels - 1, c.frames - 1),
                     0.5f * std::sin (0.01f * (float) (c.frames - 1 + 100 * (c.channels - 1))), tolerance);
    }
}

TEST (WavHelpers, DecodeSizesByTheBytesPresentNotTheHeaderClaim)
{
    // A header claiming ~2 GB of data over a handful of real frames.
    auto file = buildPcm16Wav ({ std::vector<float> (10, 0.5f), std::vector<float> (10, -0.5f) }, 44100.0);
    file[40] = file[41] = file[42] = (std::byte) 0xff;
    file[43] = (std::byte) 0x7f;
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (toBase64 (file), buffer, rate));
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_LE (buffer.getNumSamples(), (int) file.size() / 4); // bounded by the file, not the claim
    EXPECT_NEAR (buffer.getSample (0, 9), 16384.0f / 32768.0f, 1e-6f);
}

TEST (WavHelpers, FloatRoundTripIsBitExact)
{
    juce::AudioBuffer<float> in (2, 1000);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            in.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 1.7f);
    in.setSample (0, 0, 1e-30f);
    in.setSample (1, 999, -0.0f);

    const auto text = encodeWavBase64 (in, 48000.0);
    ASSERT_TRUE (text.isNotEmpty());

    juce::MemoryOutputStream raw;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (raw, text));
    const auto* bytes = static_cast<const char*> (raw.getData());
    ASSERT_GT (raw.getDataSize(), (size_t) 100);
    EXPECT_EQ (std::string (bytes + 12, 4), "JUNK");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 16), 52u);
    EXPECT_EQ (std::string (bytes + 72, 4), "fmt ");
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 80), 3);     // IEEE float
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 82), 2);     // channels
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 84), 48000u);  // rate
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 94), 32);    // bits
    EXPECT_EQ (std::string (bytes + 96, 4), "data");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 100), 8000u);
    EXPECT_EQ (raw.getDataSize(), (size_t) 104 + 8000);

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (text, out, rate));
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 1000);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (in.getReadPointer (c), out.getReadPointer (c), 1000 * sizeof (float)), 0);
}

TEST (WavHelpers, EncodeWritesMonoAndHandlesEmptyBuffers)
{
    juce::AudioBuffer<float> mono (1, 3);
    mono.clear();
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (encodeWavBase64 (mono, 44100.0), out, rate));
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 3);

    // A buffer without samples still makes a file (a reader finds no frames in it).
    juce::AudioBuffer<float> none (2, 0);
    const auto text = encodeWavBase64 (none, 44100.0);
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_FALSE (decodeWavBase64 (text, out, rate));
}

TEST (WavHelpers, Pcm16EmptyFileIsTheBareHeader)
{
    const auto wav = buildPcm16Wav ({}, 44100.0);
    ASSERT_EQ (wav.size(), 44u);
    EXPECT_EQ (tagAt (wav, 0), "RIFF");
    EXPECT_EQ (u32At (wav, 4), 36u);
    EXPECT_EQ (tagAt (wav, 8), "WAVE");
    EXPECT_EQ (tagAt (wav, 12), "fmt ");
    EXPECT_EQ (u32At (wav, 16), 16u);
    EXPECT_EQ (u16At (wav, 20), 1);
    EXPECT_EQ (u16At (wav, 22), 0);      // channels
    EXPECT_EQ (u32At (wav, 24), 44100u); // rate
    EXPECT_EQ (u32At (wav, 28), 0u);     // byte rate
    EXPECT_EQ (u16At (wav, 32), 0);      // block size
    EXPECT_EQ (u16At (wav, 34), 16);
    EXPECT_EQ (tagAt (wav, 36), "data");
    EXPECT_EQ (u32At (wav, 40), 0u);
}

TEST (WavHelpers, Pcm16HeaderAndInterleaving)
{
    const auto wav = buildPcm16Wav ({ { 0.0f, 1.0f, -1.0f }, { 0.5f, -0.5f, 0.25f, 9.0f } }, 44100.7);
    ASSERT_EQ (wav.size(), 44u + 12u);
    EXPECT_EQ (u32At (wav, 4), 36u + 12u);
    EXPECT_EQ (u16At (wav, 22), 2);
    EXPECT_EQ (u32At (wav, 24), 44100u);
    EXPECT_EQ (u32At (wav, 28), 176402u); // 176402.8 truncated
    EXPECT_EQ (u16At (wav, 32), 4);
    EXPECT_EQ (u32At (wav, 40), 12u);
    // Frame by frame; the longer second channel is cut to the first's length.
    EXPECT_EQ (samples16 (wav), (std::vector<float> { 0, 16384, 32767, -16384, -32767, 8192 }));
}

TEST (WavHelpers, Pcm16RoundingAndClamping)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases = {
        { 1.5f, 32767 },  { -1.5f, -32767 }, { 0.5f, 16384 }, { -0.5f, -16384 },
        { 16383.0f / 32768.0f, 16383 },      // scales to exactly 16382.5: away from zero
        { -16383.0f / 32768.0f, -16383 },
        { nan, 0 },       { inf, 32767 },     { -inf, -32767 }, { -1.0f, -32767 },
        { 0.4f / 32767.0f, 0 },
    };
    std::vector<float> in;
    std::vector<float> expected;
    for (auto [sample, value] : cases)
    {
        in.push_back (sample);
        expected.push_back (value);
    }
    EXPECT_EQ (samples16 (buildPcm16Wav ({ in }, 48000.0)), expected);
}
