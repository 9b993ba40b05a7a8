#pragma once

#include <cstddef>

// True when the bytes are well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF. The
// framework's own check lets some of these through, and its text operations
// can then read outside the string.
inline bool isValidUtf8 (const char* text, std::size_t size) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    for (std::size_t i = 0; i < size;)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        unsigned smallest = 0;
        if (c >= 0xc2 && c <= 0xdf)      { extra = 1; smallest = 0x80; }
        else if (c >= 0xe0 && c <= 0xef) { extra = 2; smallest = 0x800; }
        else if (c >= 0xf0 && c <= 0xf4) { extra = 3; smallest = 0x10000; }
        else return false;

        if (size - i <= extra)
            return false;

        unsigned codePoint = c & (0x3fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned b = s[i + k];
            if ((b & 0xc0u) != 0x80u)
                return false;
            codePoint = (codePoint << 6) | (b & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}
