/*
 * Checks base64::encode and base64::decode against JUCE's Base64 as the reference. Encoding must
 * give the framework's text for random buffers of many sizes, and decoding that text must give the
 * bytes back. On malformed text, decode must agree with the framework on two things: whether
 * decoding finished, and the exact bytes written before it stopped. This holds for a fixed list of
 * cases and for 3000 randomly damaged texts.
 */
#include <gtest/gtest.h>

#include "Base64Codec.h"

namespace
{
// The framework's reading: the bytes it writes before it stops, and whether it finished.
std::pair<juce::MemoryBlock, bool> frameworkDecode (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // The bytes written before a false return are kept, because decode must write the same partial
    // output.
    const bool complete = juce::Base64::convertFromBase64 (out, text);
    return { out.getMemoryBlock(), complete };
}

juce::MemoryBlock randomBytes (juce::Random& random, int size)
{
    // The seeded Random gives the same bytes on every run, so a failure can be repeated.
    juce::MemoryBlock b ((size_t) size);
    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*> (b.getData())[i] = (juce::uint8) random.nextInt (256);
    return b;
}
} // namespace

TEST (Base64Codec, WritesWhatTheFrameworkWrites)
{
    juce::Random random (3);
    // Sizes 0 to 7 cover every remainder modulo 3, with and without whole groups before the tail;
    // the larger sizes cover long inputs.
    for (int size : { 0, 1, 2, 3, 4, 5, 6, 7, 100, 1001, 65537 })
    {
        const auto bytes = randomBytes (random, size);
        const auto text = base64::encode (bytes.getData(), bytes.getSize());
        EXPECT_EQ (text, juce::Base64::toBase64 (bytes.getData(), bytes.getSize())) << size;
        juce::MemoryBlock back;
        EXPECT_TRUE (base64::decode (text, back));
        EXPECT_TRUE (back == bytes) << size;
    }
}

TEST (Base64Codec, StopsWhereTheFrameworkStops)
{
    // Padded, unpadded and misplaced padding, foreign characters, whitespace and a non-ASCII
    // character. The test asserts only agreement with the framework, not which texts succeed.
    const char* cases[] = {
        "", "QQ==", "QUI=", "QUJD", "QQ", "QUJDRA", "QUJD!EVG", "QUJDREVG\n", "=QUJ", "Q=UJ", "QU=J", "QUJ=RA==",
        "QQ==QUJD", "QUJDRE\xc3\xa9VG", "QU JD", "QUJD====", "////", "++++", "QUJ-",
    };
    for (const auto* c : cases)
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (c));
        juce::MemoryBlock ours;
        const bool complete = base64::decode (text, ours);
        const auto theirs = frameworkDecode (text);
        EXPECT_EQ (complete, theirs.second) << c;
        EXPECT_TRUE (ours == theirs.first) << c;
    }

    // Damaged texts: a character changed, dropped or added anywhere.
    juce::Random random (5);
    // Alphabet characters plus padding and characters outside the alphabet, so damage can produce
    // both valid-looking and invalid text.
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=!- \n";
    for (int round = 0; round < 3000; ++round)
    {
        const auto bytes = randomBytes (random, random.nextInt (40));
        auto text = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
        // Zero to two edits per text, each replacing, deleting or inserting one character at a
        // random place.
        for (int m = random.nextInt (3); --m >= 0 && text.isNotEmpty();)
        {
            const int at = random.nextInt (text.length());
            const auto ch = juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
            switch (random.nextInt (3))
            {
                case 0: text = text.replaceSection (at, 1, ch); break;
                case 1: text = text.replaceSection (at, 1, {}); break;
                default: text = text.replaceSection (at, 0, ch); break;
            }
        }
        juce::MemoryBlock ours;
        const bool complete = base64::decode (text, ours);
        const auto theirs = frameworkDecode (text);
        // ASSERT stops at the first disagreement and prints the text that caused it.
        ASSERT_EQ (complete, theirs.second) << text;
        ASSERT_TRUE (ours == theirs.first) << text;
    }
}
