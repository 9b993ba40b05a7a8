/*
 * Tests the WAV helpers' Base64 decoder, float encoder and 16-bit PCM builder against files from
 * the framework's WAV writer and against files assembled byte by byte. Little-endian readers pull
 * header fields out of built files. Riff writes chunks with any declared size, so a header can
 * disagree with what follows it. decode runs decodeWavBase64 on a cleared 1×3 buffer with rate -1,
 * so refusal tests can check that a failed call left all three as they were. The hostile-metadata
 * test decodes crafted files in a child process under memory and time limits, and counts each
 * outcome that differs from what its file expects.
 */
#include <gtest/gtest.h>

#include "WavHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Joins four bytes starting at at, lowest first; b[] is not bounds-checked, so at + 3 must lie
// inside b.
std::uint32_t u32At (const std::vector<std::byte>& b, std::size_t at)
{
    return (std::uint32_t) std::to_integer<unsigned> (b[at]) | ((std::uint32_t) std::to_integer<unsigned> (b[at + 1]) << 8)
         | ((std::uint32_t) std::to_integer<unsigned> (b[at + 2]) << 16) | ((std::uint32_t) std::to_integer<unsigned> (b[at + 3]) << 24);
}

// Two bytes, lowest first: bytes 0x00 0x40 give 0x4000.
std::uint16_t u16At (const std::vector<std::byte>& b, std::size_t at)
{
    return (std::uint16_t) (std::to_integer<unsigned> (b[at]) | (std::to_integer<unsigned> (b[at + 1]) << 8));
}

// The four bytes at at as characters, compared against chunk ids such as "RIFF" or "data".
std::string tagAt (const std::vector<std::byte>& b, std::size_t at)
{
    return std::string (reinterpret_cast<const char*> (b.data() + at), 4);
}

// Both overloads turn a built file into the text form that decodeWavBase64 takes.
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
    // The writer's stream appends to block, and the inner scope destroys the writer before block
    // is returned, so anything written on destruction is included.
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

// Assumes the 44-byte header of buildPcm16Wav with sample data right after it, and returns the raw
// integer values without scaling: 0x4000 gives 16384.0.
std::vector<float> samples16 (const std::vector<std::byte>& wav)
{
    std::vector<float> out;
    // Stops when fewer than two bytes remain, so an odd trailing byte is ignored.
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        out.push_back ((float) (std::int16_t) u16At (wav, at));
    return out;
}

// A hand-made RIFF/WAVE file: chunks in the order given, each with the size it
// declares (which need not be the size of what follows it).
struct Riff
{
    // The RIFF header followed by chunks in call order; bytes 4 to 7 hold zero until done() fills
    // them in a copy.
    std::vector<std::byte> bytes;

    Riff()
    {
        tag ("RIFF");
        u32 (0); // set by done()
        tag ("WAVE");
    }

    // Copies exactly four characters, so t must have at least four.
    Riff& tag (const char* t) { for (int i = 0; i < 4; ++i) bytes.push_back ((std::byte) t[i]); return *this; }
    Riff& u8 (unsigned v) { bytes.push_back ((std::byte) v); return *this; }
    Riff& u16 (unsigned v) { return u8 (v & 0xffu).u8 ((v >> 8) & 0xffu); }
    // Low half first, then high, so 0x40000000 becomes 00 00 00 40.
    Riff& u32 (std::uint32_t v) { return u16 (v & 0xffffu).u16 (v >> 16); }
    Riff& raw (const std::string& s) { for (auto c : s) u8 ((unsigned char) c); return *this; }

    // Writes only the id and the declared size; the body and any pad byte are whatever later calls
    // append.
    Riff& chunk (const char* id, std::uint32_t declared) { return tag (id).u32 (declared); }

    Riff& fmt (unsigned formatTag, unsigned channels, std::uint32_t rate, unsigned bits)
    {
        // Bytes per channel are rounded up, so 24 bits give 3 and 12 bits give 2; for 1441
        // channels of 32 bits, block is 5764.
        const auto block = channels * ((bits + 7) / 8);
        // The declared 16 covers format tag, channels, rate, byte rate, block size and bits:
        // 2+2+4+4+2+2 bytes.
        return chunk ("fmt ", 16).u16 (formatTag).u16 (channels).u32 (rate).u32 (rate * block).u16 (block).u16 (bits);
    }

    // The extensible format chunk; subFormat 1 is integer PCM, 3 is float.
    Riff& fmtExtensible (unsigned subFormat, unsigned channels, std::uint32_t rate, unsigned bits)
    {
        // Unlike fmt, this does not round up, so it suits only whole-byte depths, which are the
        // only ones passed to it.
        const auto block = channels * (bits / 8);
        // The declared 40 is the 16 basic bytes plus the 2-byte extension size and the 22
        // extension bytes that follow.
        chunk ("fmt ", 40).u16 (0xfffe).u16 (channels).u32 (rate).u32 (rate * block).u16 (block).u16 (bits);
        // Extension: size 22, valid bits equal to bits, channel mask 0, then a 16-byte sub-format
        // id that begins with subFormat and a zero 16-bit field, followed by the 12 bytes below.
        u16 (22).u16 (bits).u32 (0).u16 (subFormat).u16 (0);
        for (unsigned v : { 0x00u, 0x00u, 0x10u, 0x00u, 0x80u, 0x00u, 0x00u, 0xaau, 0x00u, 0x38u, 0x9bu, 0x71u })
            u8 (v);
        return *this;
    }

    // The size field of the RIFF header covers what was written.
    std::vector<std::byte> done()
    {
        // Works on a copy, so bytes keeps its zero size field and the builder can still be
        // appended to.
        auto out = bytes;
        // Leaves out the 8 bytes of "RIFF" and the size field itself; the bare 12-byte header
        // gives 4.
        const auto size = (std::uint32_t) (out.size() - 8);
        for (int i = 0; i < 4; ++i)
            out[(std::size_t) (4 + i)] = (std::byte) ((size >> (8 * i)) & 0xffu);
        return out;
    }
};

// Mono 16-bit samples 0x4000 and 0xc000: 0.5 and -0.5.
Riff& halfAndMinusHalf (Riff& r) { return r.chunk ("data", 4).u16 (0x4000).u16 (0xc000); }

struct Decoded
{
    bool ok = false;
    // One channel of three samples and rate -1 act as markers: a refused file must leave them
    // unchanged.
    juce::AudioBuffer<float> buffer { 1, 3 };
    double rate = -1.0;
};

Decoded decode (const std::vector<std::byte>& file)
{
    Decoded d;
    // The buffer is cleared so that any later sample comparison reads defined values.
    d.buffer.clear();
    d.ok = decodeWavBase64 (toBase64 (file), d.buffer, d.rate);
    return d;
}

// Files that once kept the framework's reader busy without end, made it read
// metadata chunks far past the bytes present, allocate gigabytes, or read text
// past its end; each with the samples it should still give (none when it
// should be refused).
struct HostileFile
{
    const char* what;
    std::vector<std::byte> file;
    // An empty list means the file must be refused; otherwise only the first two samples are
    // compared.
    std::vector<float> firstChannel;
};

std::vector<HostileFile> hostileFiles()
{
    std::vector<HostileFile> files;
    // The values that halfAndMinusHalf writes, as the decoder should return them.
    const std::vector<float> both { 0.5f, -0.5f };

    {
        // 1,441 channels of 32 bits: one frame is larger than the reader's block.
        Riff r;
        // The data chunk declares 1441 × 4 × 2 = 11528 bytes, two frames of 5764 bytes, and
        // exactly that many bytes follow; this file is expected to be refused.
        r.fmt (1, 1441, 44100, 32).chunk ("data", 1441 * 4 * 2);
        for (int i = 0; i < 1441 * 2; ++i)
            r.u32 (0x40000000);
        files.push_back ({ "1441 channels of 32 bits", r.done(), {} });
    }
    {
        Riff r;
        r.fmt (1, 1, 44100, 16);
        // The cue chunk declares 64 << 20 = 67108864 bytes, yet only 12 follow: a point count of
        // 0x7fffffff, then 1 and 0; the samples before it must still be returned.
        halfAndMinusHalf (r).chunk ("cue ", 64u << 20).u32 (0x7fffffff).u32 (1).u32 (0);
        files.push_back ({ "cue chunk of 64 MB and 2^31 points", r.done(), both });
    }
    for (const char* id : { "bext", "smpl", "inst", "acid", "LIST" })
    {
        Riff r;
        r.fmt (1, 1, 44100, 16);
        // Each id declares 0xfffffff0 bytes over only 12 real ones, after a valid data chunk whose
        // two samples are still expected.
        halfAndMinusHalf (r).chunk (id, 0xfffffff0u).raw ("adtlabcdefgh");
        files.push_back ({ id, r.done(), both });
    }
    for (const char* id : { "iXML", "axml" })
    {
        const std::string text = "<BWFXML><NOTE>\xff\xfe\xc3</NOTE></BWFXML>\xe2\x82";
        Riff r;
        r.fmt (1, 1, 44100, 16).chunk (id, (std::uint32_t) text.size()).raw (text).u8 (0); // odd size: a pad byte
        // Here the data comes after the text chunk, so the reader must step past the text and its
        // pad byte to reach the samples.
        halfAndMinusHalf (r);
        files.push_back ({ id, r.done(), both });
    }
    return files;
}
} // namespace

TEST (WavHelpers, DecodeRefusesInvalidBase64AndNonWav)
{
    const auto good = toBase64 (frameworkWav (1, 64, 16, 44100.0));
    // Each case must be refused: whitespace or bad padding inside otherwise valid text, a length
    // that is not a multiple of four, a character outside the alphabet, and valid Base64 of text
    // that is not RIFF.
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

    // Apart from the false result, the call must leave the buffer's shape and the rate as they
    // were.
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
    // Byte 34 is bits per sample and byte 32 the block size (see Pcm16EmptyFileIsTheBareHeader); 8
    // bytes is the block that 64 mono bits imply, so only the depth is out of range.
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
    // Covers 16- and 24-bit files, one to three channels, and a file of only five frames.
    for (auto c : { Case { 1, 16, 1000, 44100.0 }, Case { 2, 24, 777, 48000.0 }, Case { 3, 16, 5, 22050.0 } })
    {
        const auto file = frameworkWav (c.channels, c.frames, c.bits, c.rate);
        // Starts at 7×7 so that the channel and sample counts checked below must come from the
        // decoder.
        juce::AudioBuffer<float> buffer (7, 7);
        double rate = 0.0;
        ASSERT_TRUE (decodeWavBase64 (toBase64 (file), buffer, rate));
        EXPECT_EQ (buffer.getNumChannels(), c.channels);
        EXPECT_EQ (buffer.getNumSamples(), c.frames);
        EXPECT_EQ (rate, c.rate);
        // One step of the integer scale: 1/32767 at 16 bits, 1/8388607 at 24 bits.
        const float tolerance = c.bits == 16 ? 1.0f / 32767.0f : 1.0f / 8388607.0f;
        EXPECT_NEAR (buffer.getSample (c.channels - 1, c.frames - 1),
                     0.5f * std::sin (0.01f * (float) (c.frames - 1 + 100 * (c.channels - 1))), tolerance);
    }
}

TEST (WavHelpers, DecodeSizesByTheBytesPresentNotTheHeaderClaim)
{
    // A header claiming ~2 GB of data over a handful of real frames.
    auto file = buildPcm16Wav ({ std::vector<float> (10, 0.5f), std::vector<float> (10, -0.5f) }, 44100.0);
    // Bytes 40 to 43 are the data size; they become 0x7fffffff, although only 40 bytes of samples
    // follow.
    file[40] = file[41] = file[42] = (std::byte) 0xff;
    file[43] = (std::byte) 0x7f;
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (toBase64 (file), buffer, rate));
    EXPECT_EQ (buffer.getNumChannels(), 2);
    // The file is 84 bytes, so each of two 16-bit channels has at most 21 samples, far below what
    // the header claims.
    EXPECT_LE (buffer.getNumSamples(), (int) file.size() / 4); // bounded by the file, not the claim
    // The builder stores 0.5 as 16384, and the decoder divides by 32768, which gives 0.5 back.
    EXPECT_NEAR (buffer.getSample (0, 9), 16384.0f / 32768.0f, 1e-6f);
}

TEST (WavHelpers, FloatRoundTripIsBitExact)
{
    juce::AudioBuffer<float> in (2, 1000);
    // A fixed seed gives the same values on every run; scaling by 1.7 puts some beyond full scale,
    // which a float file must keep.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            in.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 1.7f);
    in.setSample (0, 0, 1e-30f);
    // -0.0 differs from 0.0 only in its sign bit, which the memcmp below checks.
    in.setSample (1, 999, -0.0f);

    const auto text = encodeWavBase64 (in, 48000.0);
    ASSERT_TRUE (text.isNotEmpty());

    juce::MemoryOutputStream raw;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (raw, text));
    const auto* bytes = static_cast<const char*> (raw.getData());
    ASSERT_GT (raw.getDataSize(), (size_t) 100);
    // A JUNK chunk with a 52-byte body follows the 12-byte RIFF header, so "fmt " starts at 12 + 8
    // + 52 = 72 and its body at 80.
    EXPECT_EQ (std::string (bytes + 12, 4), "JUNK");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 16), 52u);
    EXPECT_EQ (std::string (bytes + 72, 4), "fmt ");
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 80), 3);     // IEEE float
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 82), 2);     // channels
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 84), 48000u);  // rate
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 94), 32);    // bits
    // The format body is 16 bytes (80 to 95), so "data" follows at 96.
    EXPECT_EQ (std::string (bytes + 96, 4), "data");
    // 2 channels × 1000 frames × 4 bytes = 8000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 100), 8000u);
    // The file ends at the end of the sample data.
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
    // A silent mono buffer must survive encoding and decoding with its shape.
    ASSERT_TRUE (decodeWavBase64 (encodeWavBase64 (mono, 44100.0), out, rate));
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 3);

    // A buffer without samples still makes a file (a reader finds no frames in it).
    juce::AudioBuffer<float> none (2, 0);
    const auto text = encodeWavBase64 (none, 44100.0);
    EXPECT_TRUE (text.isNotEmpty());
    // The encoder writes a file for a buffer with no samples, but the decoder refuses it.
    EXPECT_FALSE (decodeWavBase64 (text, out, rate));
}

TEST (WavHelpers, Pcm16EmptyFileIsTheBareHeader)
{
    const auto wav = buildPcm16Wav ({}, 44100.0);
    // With no channels only the header remains, and the RIFF size is 44 − 8 = 36.
    ASSERT_EQ (wav.size(), 44u);
    EXPECT_EQ (tagAt (wav, 0), "RIFF");
    EXPECT_EQ (u32At (wav, 4), 36u);
    EXPECT_EQ (tagAt (wav, 8), "WAVE");
    EXPECT_EQ (tagAt (wav, 12), "fmt ");
    EXPECT_EQ (u32At (wav, 16), 16u);
    EXPECT_EQ (u16At (wav, 20), 1);
    EXPECT_EQ (u16At (wav, 22), 0);      // channels
    EXPECT_EQ (u32At (wav, 24), 44100u); // rate
    // Both byte rate and block size are 0 because there are no channels.
    EXPECT_EQ (u32At (wav, 28), 0u);     // byte rate
    EXPECT_EQ (u16At (wav, 32), 0);      // block size
    EXPECT_EQ (u16At (wav, 34), 16);
    EXPECT_EQ (tagAt (wav, 36), "data");
    EXPECT_EQ (u32At (wav, 40), 0u);
}

TEST (WavHelpers, Pcm16HeaderAndInterleaving)
{
    // Three frames of two channels at 2 bytes each add 12 bytes of data; the fractional rate is
    // written as 44100.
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
    // Samples are scaled by 32767, rounded half away from zero, and clamped to ±32767, so -32768
    // never occurs; NaN becomes 0, and 0.4/32767 scales to 0.4 and rounds to 0.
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
    // All cases go into one mono file, so the expected values line up by position.
    EXPECT_EQ (samples16 (buildPcm16Wav ({ in }, 48000.0)), expected);
}

TEST (WavHelpers, DecodeReadsTheListedLayoutsFromHandMadeFiles)
{
    struct Case
    {
        const char* what;
        std::vector<std::byte> file;
        int channels;
        double rate;
        std::vector<float> firstChannel;
    };

    std::vector<Case> cases;
    // Unsigned 8-bit data is centred on 0x80: 0xc0 gives 64/128 = 0.5, 0x00 gives -1; the trailing
    // zero pads the odd size of 3.
    cases.push_back ({ "8-bit unsigned", Riff().fmt (1, 1, 8000, 8).chunk ("data", 3).u8 (0x80).u8 (0xc0).u8 (0x00).u8 (0).done(),
                       1, 8000.0, { 0.0f, 0.5f, -1.0f } });
    // Three bytes each: 00 00 40 is 0x400000 / 0x800000 = 0.5, and 00 00 c0 gives -0.5.
    cases.push_back ({ "24-bit", Riff().fmt (1, 1, 96000, 24).chunk ("data", 6).u16 (0).u8 (0x40).u16 (0).u8 (0xc0).done(),
                       1, 96000.0, { 0.5f, -0.5f } });
    // 0x40000000 / 2^31 = 0.5.
    cases.push_back ({ "32-bit integer", Riff().fmt (1, 1, 44100, 32).chunk ("data", 8).u32 (0x40000000).u32 (0xc0000000).done(),
                       1, 44100.0, { 0.5f, -0.5f } });
    // Format tag 3 stores floats, which are returned unscaled even at 3.0, beyond full scale.
    cases.push_back ({ "32-bit float beyond full scale", Riff().fmt (3, 1, 44100, 32).chunk ("data", 8).u32 (0x3e800000).u32 (0x40400000).done(),
                       1, 44100.0, { 0.25f, 3.0f } });
    // One frame of three channels; only the first channel is compared.
    cases.push_back ({ "extensible integer, 3 channels", Riff().fmtExtensible (1, 3, 48000, 16).chunk ("data", 6).u16 (0x4000).u16 (0).u16 (0).done(),
                       3, 48000.0, { 0.5f } });
    cases.push_back ({ "extensible float", Riff().fmtExtensible (3, 2, 48000, 32).chunk ("data", 8).u32 (0x3e800000).u32 (0).done(),
                       2, 48000.0, { 0.25f } });
    {
        // Data before format, an odd-sized chunk with its pad byte, a last frame cut short,
        // and a RIFF size that claims far more than there is.
        Riff r;
        // data declares 5 bytes: two samples, a stray byte that cannot form a frame, then a pad;
        // LIST declares 3 bytes plus its pad, and the format chunk comes last.
        r.chunk ("data", 5).u16 (0x4000).u16 (0xc000).u8 (0x11).u8 (0).chunk ("LIST", 3).raw ("abc").u8 (0).fmt (1, 1, 22050, 16);
        auto file = r.done();
        // Bytes 4 to 6 become 0xff and byte 7 stays 0, so the RIFF size claims 0x00ffffff bytes.
        file[4] = file[5] = file[6] = (std::byte) 0xff;
        cases.push_back ({ "data first, odd sizes, RIFF size too large", file, 1, 22050.0, { 0.5f, -0.5f } });
    }
    {
        Riff r;
        // Exactly maxWavChannels channels, with one frame of 0x4000 in each.
        r.fmt (1, maxWavChannels, 44100, 16).chunk ("data", (std::uint32_t) maxWavChannels * 2);
        for (int i = 0; i < maxWavChannels; ++i)
            r.u16 (0x4000);
        cases.push_back ({ "the most channels taken", r.done(), maxWavChannels, 44100.0, { 0.5f } });
    }

    for (const auto& c : cases)
    {
        const auto d = decode (c.file);
        ASSERT_TRUE (d.ok) << c.what;
        EXPECT_EQ (d.rate, c.rate) << c.what;
        ASSERT_EQ (d.buffer.getNumChannels(), c.channels) << c.what;
        ASSERT_EQ (d.buffer.getNumSamples(), (int) c.firstChannel.size()) << c.what;
        for (int i = 0; i < d.buffer.getNumSamples(); ++i)
            EXPECT_EQ (d.buffer.getSample (0, i), c.firstChannel[(std::size_t) i]) << c.what << " sample " << i;
    }
}

TEST (WavHelpers, DecodedFloatSamplesAreFiniteAndBounded)
{
    // Decoding clamps finite floats to ±maxDecodedSample and turns NaN and both infinities into 0,
    // while -0.0 and tiny values such as 1e-40 pass through unchanged.
    const float limit = maxDecodedSample;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases = {
        { 1e30f, limit }, { -1e30f, -limit }, { limit, limit }, { std::nextafter (limit, 100.0f), limit },
        { -3.5f, -3.5f }, { 1.25f, 1.25f }, { -0.0f, -0.0f }, { 1e-40f, 1e-40f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { inf, 0.0f }, { -inf, 0.0f },
    };
    juce::AudioBuffer<float> in (1, (int) cases.size());
    for (int i = 0; i < (int) cases.size(); ++i)
        in.setSample (0, i, cases[(std::size_t) i].first);

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (decodeWavBase64 (encodeWavBase64 (in, 44100.0), out, rate));
    ASSERT_EQ (out.getNumSamples(), (int) cases.size());
    for (int i = 0; i < (int) cases.size(); ++i)
    {
        const float want = cases[(std::size_t) i].second;
        const float got = out.getSample (0, i);
        // 0.0 == -0.0 is true, so sign bits are compared as well to catch a lost negative zero.
        EXPECT_TRUE (got == want && std::signbit (got) == std::signbit (want)) << cases[(std::size_t) i].first << " gave " << got;
    }
}

TEST (WavHelpers, DecodeRefusesLayoutsOutsideTheListAndFilesWithoutFrames)
{
    struct Case { const char* what; std::vector<std::byte> file; };
    std::vector<Case> cases;
    // Integer depths that DecodeReadsTheListedLayoutsFromHandMadeFiles does not accept.
    for (unsigned bits : { 4u, 10u, 12u, 20u, 64u })
    {
        Riff r;
        r.fmt (1, 1, 44100, bits).chunk ("data", 64);
        for (int i = 0; i < 16; ++i)
            r.u32 (0x12345678);
        cases.push_back ({ "integer depth outside the list", r.done() });
    }
    cases.push_back ({ "64-bit float", Riff().fmt (3, 1, 44100, 64).chunk ("data", 16).u32 (0).u32 (0).u32 (0).u32 (0).done() });
    cases.push_back ({ "16-bit float", Riff().fmt (3, 1, 44100, 16).chunk ("data", 4).u32 (0).done() });
    cases.push_back ({ "ADPCM", Riff().fmt (2, 1, 44100, 4).chunk ("data", 4).u32 (0).done() });
    cases.push_back ({ "extensible of another kind", Riff().fmtExtensible (2, 1, 44100, 16).chunk ("data", 4).u32 (0).done() });
    {
        Riff r;
        // One channel more than the decoder takes.
        r.fmt (1, maxWavChannels + 1, 44100, 16).chunk ("data", (maxWavChannels + 1) * 2);
        for (int i = 0; i <= maxWavChannels; ++i)
            r.u16 (0x4000);
        cases.push_back ({ "too many channels", r.done() });
    }
    cases.push_back ({ "no channels", Riff().fmt (1, 0, 44100, 16).chunk ("data", 4).u32 (0).done() });
    // 0x80000000 does not fit in a signed 32-bit rate.
    cases.push_back ({ "rate beyond a signed 32-bit number", Riff().fmt (1, 1, 0x80000000u, 16).chunk ("data", 4).u32 (0).done() });
    // A format chunk declaring 14 bytes has no room for the bits-per-sample field.
    cases.push_back ({ "format chunk too short", Riff().chunk ("fmt ", 14).u16 (1).u16 (1).u32 (44100).u32 (88200).u16 (2).chunk ("data", 2).u16 (0).done() });
    // The format chunk declares 16 bytes, but the file ends after 8 of them.
    cases.push_back ({ "format chunk cut off", Riff().chunk ("data", 2).u16 (0).chunk ("fmt ", 16).u16 (1).u16 (1).u32 (44100).done() });
    cases.push_back ({ "no format chunk", Riff().chunk ("data", 4).u32 (0).done() });
    cases.push_back ({ "no data chunk", Riff().fmt (1, 1, 44100, 16).done() });
    // 12 + 24 + 8 = 44 bytes, with the file ending where the 22 declared bytes of data should
    // start.
    cases.push_back ({ "44 bytes: data declared, none present", Riff().fmt (1, 1, 44100, 16).chunk ("data", 22).done() });
    // A frame of 2 channels × 3 bytes is 6 bytes, and only 5 follow.
    cases.push_back ({ "less than one frame", Riff().fmt (1, 2, 44100, 24).chunk ("data", 5).u32 (0).u8 (0).done() });
    // Byte 8 is the first letter of "WAVE".
    cases.push_back ({ "not WAVE", [] { auto f = Riff().fmt (1, 1, 44100, 16).chunk ("data", 2).u16 (0).done(); f[8] = (std::byte) 'A'; return f; }() });
    cases.push_back ({ "RF64", [] { auto f = Riff().fmt (1, 1, 44100, 16).chunk ("data", 2).u16 (0).done(); f[0] = (std::byte) 'R'; f[1] = (std::byte) 'F'; f[2] = (std::byte) '6'; f[3] = (std::byte) '4'; return f; }() });
    // 11 bytes, one short of the RIFF header.
    cases.push_back ({ "header cut off", std::vector<std::byte> (11, (std::byte) 'R') });

    for (const auto& c : cases)
    {
        const auto d = decode (c.file);
        // A refusal must leave Decoded's marker values in place.
        EXPECT_FALSE (d.ok) << c.what;
        EXPECT_EQ (d.buffer.getNumChannels(), 1) << c.what;
        EXPECT_EQ (d.buffer.getNumSamples(), 3) << c.what;
        EXPECT_EQ (d.rate, -1.0) << c.what;
    }
}

TEST (WavHelpers, HostileMetadataEndsQuicklyInBoundedMemory)
{
    // In a child process of its own, under 1 GB of address space and a 20 s
    // alarm, so a decoder that loops, reads far past the bytes or allocates
    // gigabytes fails this test instead of taking the run down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory, so a 1 GB address-space limit cannot be set under them";
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory, so a 1 GB address-space limit cannot be set under them";
 #endif
#endif
    // The threadsafe style runs the child by starting the test binary afresh, so the limits set
    // below apply only to the child.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto files = hostileFiles();
    const auto decodeAllUnderLimits = [&files]
    {
        // A soft and hard limit of 1 << 30 bytes, so a multi-gigabyte allocation fails in the
        // child.
        const rlimit memory { 1ul << 30, 1ul << 30 };
        setrlimit (RLIMIT_AS, &memory);
        // SIGALRM ends the process by default, so a decoder still running after 20 s gives a
        // signal death, not exit code 0.
        alarm (20);
        int wrong = 0;
        for (const auto& f : files)
        {
            const auto d = decode (f.file);
            // Only the first two samples are compared, which is every expected sample each listed
            // file has.
            const bool asExpected = f.firstChannel.empty()
                ? ! d.ok
                : d.ok && d.buffer.getNumSamples() == (int) f.firstChannel.size()
                      && d.buffer.getSample (0, 0) == f.firstChannel[0] && d.buffer.getSample (0, 1) == f.firstChannel[1];
            if (! asExpected)
            {
                std::fprintf (stderr, "wrong outcome: %s\n", f.what);
                ++wrong;
            }
        }
        // The exit code is the number of wrong outcomes, and the _Exit call skips destructors and
        // atexit handlers in the child.
        std::_Exit (wrong);
    };
    // The empty pattern accepts any stderr text, so only the exit code decides the result.
    EXPECT_EXIT (decodeAllUnderLimits(), ::testing::ExitedWithCode (0), "");
}
