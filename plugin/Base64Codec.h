#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// Base64 at memory speed, byte for byte what the framework's Base64 class
// reads and writes. Stateless; safe on any thread.
namespace base64
{
// Decodes groups of four characters until the text ends or a group is not
// valid ('=' only as a group's third or fourth character; the text's end
// inside a group makes that group invalid, as any other character does).
// out receives the bytes of the groups before that point. Returns true when
// the whole text decoded.
bool decode (const juce::String& text, juce::MemoryBlock& out);

// The framework's Base64::toBase64 of these bytes.
juce::String encode (const void* data, std::size_t size);

// Writes the base64 text of size bytes to text, (size + 2) / 3 * 4
// characters with no terminator, and returns the end of what it wrote.
char* encodeInto (const std::uint8_t* data, std::size_t size, char* text);
} // namespace base64
