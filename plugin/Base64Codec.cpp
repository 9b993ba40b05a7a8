/*
 * Decodes base64 text into bytes and encodes bytes into base64 text, using lookup tables built at
 * compile time. decode reads the text's UTF-8 bytes four at a time. A group of four data
 * characters takes a fast path; a group with '=' in its third or fourth place gives one or two
 * bytes; any other group stops decoding. encode sizes a buffer for the padded text plus a
 * terminator and lets encodeInto fill it.
 */
#include "Base64Codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace base64
{
namespace
{
// Data characters map to 0..63, so pad and invalid both test as "not data" with a single >= 64
// check.
constexpr std::uint8_t pad = 64;
constexpr std::uint8_t invalid = 255;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> t {};
    for (auto& v : t)
        v = invalid;
    for (int i = 0; i < 26; ++i)
    {
        t[(std::size_t) ('A' + i)] = (std::uint8_t) i;
        t[(std::size_t) ('a' + i)] = (std::uint8_t) (26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t[(std::size_t) ('0' + i)] = (std::uint8_t) (52 + i);
    t[(std::size_t) '+'] = 62;
    t[(std::size_t) '/'] = 63;
    t[(std::size_t) '='] = pad;
    return t;
}

constexpr auto decodeTable = makeDecodeTable();
constexpr char encodeTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
} // namespace

bool decode (const juce::String& text, juce::MemoryBlock& out)
{
    // Every character the decoder accepts is ASCII, so the UTF-8 bytes can be
    // read directly: a byte of a wider character is simply not valid.
    const auto* s = reinterpret_cast<const std::uint8_t*> (text.toRawUTF8());
    const std::size_t length = text.getNumBytesAsUTF8();

    // Room for the most bytes the whole groups can give, e.g. 10 text bytes hold 2 groups, so 6
    // bytes; it is shrunk to what was written at the end.
    out.setSize (length / 4 * 3, false);
    auto* d = static_cast<std::uint8_t*> (out.getData());
    std::size_t written = 0;
    bool complete = true;

    std::size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        const std::uint8_t a = decodeTable[s[i]], b = decodeTable[s[i + 1]], c = decodeTable[s[i + 2]], e = decodeTable[s[i + 3]];
        // The OR stays below 64 only when each of the four values is a data value, since pad is 64
        // and invalid is 255.
        if ((a | b | c | e) < 64) // the common case: four data characters
        {
            const std::uint32_t v = ((std::uint32_t) a << 18) | ((std::uint32_t) b << 12) | ((std::uint32_t) c << 6) | e;
            d[written] = (std::uint8_t) (v >> 16);
            d[written + 1] = (std::uint8_t) (v >> 8);
            d[written + 2] = (std::uint8_t) v;
            written += 3;
            continue;
        }
        // The first two must be data; the last two may be data or '=', anything else ends
        // decoding.
        if (a >= 64 || b >= 64 || c == invalid || e == invalid)
        {
            complete = false;
            break;
        }
        // For a=16, b=16 this writes (64 | 1) = 65; the casts in the later lines drop the bits
        // already used.
        d[written++] = (std::uint8_t) ((a << 2) | (b >> 4));
        if (c < 64)
        {
            d[written++] = (std::uint8_t) ((b << 4) | (c >> 2));
            if (e < 64)
                d[written++] = (std::uint8_t) ((c << 6) | e);
        }
    }
    // A length that is not a multiple of four, e.g. 6, leaves i at 4 < 6.
    if (complete && i < length)
        complete = false; // the text ends inside a group

    out.setSize (written, false);
    return complete;
}

char* encodeInto (const std::uint8_t* src, std::size_t size, char* t)
{
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, t += 4)
    {
        const std::uint32_t v = ((std::uint32_t) src[i] << 16) | ((std::uint32_t) src[i + 1] << 8) | src[i + 2];
        t[0] = encodeTable[v >> 18];
        t[1] = encodeTable[(v >> 12) & 63];
        t[2] = encodeTable[(v >> 6) & 63];
        t[3] = encodeTable[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "=".
    if (i < size)
    {
        const std::uint32_t b0 = src[i];
        const std::uint32_t b1 = i + 1 < size ? src[i + 1] : 0;
        t[0] = encodeTable[b0 >> 2];
        t[1] = encodeTable[((b0 & 3) << 4) | (b1 >> 4)];
        t[2] = i + 1 < size ? encodeTable[(b1 & 15) << 2] : '=';
        t[3] = '=';
        t += 4;
    }
    return t;
}

juce::String encode (const void* data, std::size_t size)
{
    // (size + 2) / 3 rounds up to whole groups, e.g. 4 bytes need 8 characters, plus one for the
    // terminator.
    juce::HeapBlock<char> text ((size + 2) / 3 * 4 + 1);
    char* end = encodeInto (static_cast<const std::uint8_t*> (data), size, text.get());
    *end = 0;
    // The range form copies the bytes in one piece; ASCII is valid UTF-8.
    return juce::String (juce::CharPointer_UTF8 (text.get()), juce::CharPointer_UTF8 (end));
}
} // namespace base64
