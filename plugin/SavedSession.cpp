#include "KestrinProcessor.h"

#include "Utf8Check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The saved session: the page's report on the loaded loop, and the bytes the
// host stores with its project.

namespace
{
// True for any value that is not text, and for text whose bytes are valid
// UTF-8. Reads only the string's own bytes, up to its terminating NUL.
bool isValidUtf8Text (const juce::var& value)
{
    if (! value.isString())
        return true;
    const auto text = value.toString(); // shares the string: nothing is decoded
    const char* bytes = text.toRawUTF8();
    return isValidUtf8 (bytes, std::strlen (bytes));
}

// Walks the framework's binary tree form exactly as ValueTree::readFromStream
// reads it, including its reading past the end (every byte there reads as 0,
// so a cut blob still yields the tree read so far). The reader trusts every
// count and size: a count far beyond the bytes makes it loop for billions of
// steps, a binary size makes it allocate that much at once, and deep nesting
// overflows the stack. Bytes that would do any of that are refused before the
// reader runs; everything else is left to it.
class SavedTreeCheck
{
public:
    SavedTreeCheck (const void* data, std::size_t size) : bytes (static_cast<const juce::uint8*> (data)), left (size) {}

    // True when readFromStream can read these bytes in bounded time and memory (valid tree or not).
    bool isSafe() { return tree (0) != Result::refused; }

private:
    enum class Result { tree, noTree, refused };
    static constexpr int maxDepth = 32;
    // Loop steps the reader may spend past the end of the bytes, and bytes it
    // may allocate beyond them, over the whole blob.
    static constexpr std::uint64_t stepsPastEnd = 1u << 16;
    static constexpr std::uint64_t bytesPastEnd = 64u << 20;

    const juce::uint8* bytes;
    std::size_t left;
    std::uint64_t stepsLeft = stepsPastEnd;
    std::uint64_t allocationLeft = bytesPastEnd;

    void skip (std::uint64_t n)
    {
        const auto k = (std::size_t) std::min<std::uint64_t> (n, left);
        bytes += k;
        left -= k;
    }

    static bool charge (std::uint64_t& budget, std::uint64_t amount)
    {
        if (amount > budget)
            return false;
        budget -= amount;
        return true;
    }

    // The steps a loop over count items still has to run once the bytes are
    // used up, where every item reads as empty.
    bool stepsPast (int count, int done) { return charge (stepsLeft, (std::uint64_t) (count - done)); }

    // InputStream::readString: up to a NUL, or to the end. Sets empty.
    void string (bool& empty)
    {
        const auto* nul = static_cast<const juce::uint8*> (left > 0 ? std::memchr (bytes, 0, left) : nullptr);
        empty = nul == bytes || left == 0;
        skip (nul != nullptr ? (std::size_t) (nul - bytes) + 1 : left);
    }

    // InputStream::readCompressedInt, refusing only the one value it cannot negate.
    bool compressedInt (int& value)
    {
        value = 0;
        if (left == 0)
            return true;
        const juce::uint8 sizeByte = *bytes;
        skip (1);
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4)
            return true;
        if ((std::size_t) numBytes > left)
        {
            skip (left); // a short read gives 0
            return true;
        }
        juce::uint32 raw = 0;
        for (int i = 0; i < numBytes; ++i)
            raw |= (juce::uint32) bytes[i] << (8 * i);
        skip ((std::size_t) numBytes);
        const auto num = (juce::int32) raw;
        if ((sizeByte >> 7) != 0)
        {
            if (num == std::numeric_limits<juce::int32>::min())
                return false;
            value = -num;
        }
        else
        {
            value = num;
        }
        return true;
    }

    bool var (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0 || left == 0) // past the end the marker reads as 0: nothing to skip
            return true;
        const juce::uint8 marker = *bytes;
        skip (1);
        const auto size = (std::uint64_t) numBytes - 1;
        switch (marker)
        {
            case 1: skip (4); return true;          // int
            case 2: case 3: return true;            // bool
            case 4: case 6: skip (8); return true;  // double, int64
            case 8:                                 // binary: allocated at its declared size first
                if (size > left && ! charge (allocationLeft, size - left))
                    return false;
                skip (size);
                return true;
            case 7:                                 // array
            {
                int count = 0;
                if (depth >= maxDepth || ! compressedInt (count))
                    return false;
                for (int i = 0; i < count; ++i)
                {
                    if (left == 0)
                        return stepsPast (count, i);
                    if (! var (depth + 1))
                        return false;
                }
                return true;
            }
            default: skip (size); return true;      // text (read as far as there are bytes), anything skipped
        }
    }

    Result tree (int depth)
    {
        if (depth > maxDepth)
            return Result::refused;
        bool emptyType = false;
        string (emptyType);
        if (emptyType)
            return Result::noTree;

        int numProps = 0;
        if (! compressedInt (numProps))
            return Result::refused;
        if (numProps < 0)
            return Result::tree; // the reader stops here

        for (int i = 0; i < numProps; ++i)
        {
            if (left == 0)
            {
                if (! stepsPast (numProps, i))
                    return Result::refused;
                break;
            }
            bool emptyName = false;
            string (emptyName);
            if (! emptyName && ! var (depth + 1))
                return Result::refused;
        }

        // The reader reserves room for every declared child before reading
        // one; past the end the first child reads as no tree and ends the list.
        int numChildren = 0;
        if (! compressedInt (numChildren))
            return Result::refused;
        if (numChildren > 0 && (std::uint64_t) numChildren > left && ! stepsPast (numChildren, (int) left))
            return Result::refused;
        for (int i = 0; i < numChildren; ++i)
        {
            const auto child = tree (depth + 1);
            if (child == Result::refused)
                return Result::refused;
            if (child == Result::noTree)
                break; // the reader returns the tree read so far
        }
        return Result::tree;
    }
};
} // namespace

namespace
{
const juce::Identifier savedTreeType ("Kestrin");
constexpr const char* wavPropertyName = "srcWav";

// The "srcWav" property written as ValueTree::writeToStream writes it: its
// name, then the binary value's size, marker and bytes.
std::shared_ptr<const juce::MemoryBlock> writeWavProperty (const juce::MemoryBlock& wav)
{
    if (wav.isEmpty())
        return nullptr;
    juce::MemoryOutputStream header;
    header.writeString (wavPropertyName);
    header.writeCompressedInt (1 + (int) wav.getSize());
    header.writeByte (8); // the framework's marker for binary values
    auto block = std::make_shared<juce::MemoryBlock> (header.getDataSize() + wav.getSize());
    std::memcpy (block->getData(), header.getData(), header.getDataSize());
    std::memcpy (static_cast<char*> (block->getData()) + header.getDataSize(), wav.getData(), wav.getSize());
    return block;
}
} // namespace

void KestrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The lock is held only to copy the small fields and the shared audio property.
    juce::String uiState, name;
    double bpm = 0.0;
    bool demo = false;
    std::shared_ptr<const juce::MemoryBlock> wavProperty;
    {
        const juce::ScopedLock sl (sourceLock);
        uiState = sourceInfo.uiState;
        name = sourceInfo.name;
        bpm = sourceInfo.bpm;
        demo = sourceInfo.demo;
        wavProperty = savedWavProperty;
    }
    // A starter loop is reloaded by name, so its audio is never stored.
    if (demo)
        wavProperty = nullptr;

    // The tree's own writers for everything but the audio, whose property was
    // written once when the audio arrived: the same bytes as writing the whole
    // tree, without copying the audio twice on every save.
    const std::pair<const char*, juce::var> properties[] = {
        { "version", 2 }, { "uiState", uiState }, { "srcName", name }, { "srcBpm", bpm }, { "srcDemo", demo },
    };
    juce::MemoryOutputStream head;
    head.writeString (savedTreeType.toString());
    head.writeCompressedInt ((int) std::size (properties) + (wavProperty != nullptr ? 1 : 0));
    for (const auto& [property, value] : properties)
    {
        head.writeString (property);
        value.writeToStream (head);
    }
    juce::MemoryOutputStream tail;
    tail.writeCompressedInt (0); // no children

    const auto wavSize = wavProperty != nullptr ? wavProperty->getSize() : 0;
    destData.setSize (head.getDataSize() + wavSize + tail.getDataSize(), false);
    auto* d = static_cast<char*> (destData.getData());
    std::memcpy (d, head.getData(), head.getDataSize());
    if (wavSize > 0)
        std::memcpy (d + head.getDataSize(), wavProperty->getData(), wavSize);
    std::memcpy (d + head.getDataSize() + wavSize, tail.getData(), tail.getDataSize());
}

void KestrinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    if (! SavedTreeCheck (data, (std::size_t) sizeInBytes).isSafe())
        return;

    juce::MemoryInputStream in (data, (std::size_t) sizeInBytes, false);
    const auto tree = juce::ValueTree::readFromStream (in);
    if (! tree.isValid())
        return;

    // A property whose text is not valid UTF-8 counts as missing: the
    // framework's text operations (trimming, number and bool conversion)
    // read outside such a string.
    const auto property = [&tree] (const char* name, const juce::var& fallback) -> juce::var
    {
        const auto& value = tree.getProperty (name, fallback);
        return isValidUtf8Text (value) ? value : fallback;
    };

    SourceInfo restored;
    restored.uiState = property ("uiState", juce::String()).toString();
    restored.name = property ("srcName", juce::String()).toString();
    const double bpm = property ("srcBpm", 0.0);
    // NaN or infinity would travel to the page as a tempo; "none reported" is the honest reading.
    restored.bpm = std::isfinite (bpm) ? bpm : 0.0;
    restored.demo = property ("srcDemo", false);
    if (const auto* wav = tree.getProperty (wavPropertyName).getBinaryData())
        restored.wav = *wav;

    auto wavProperty = writeWavProperty (restored.wav);
    {
        const juce::ScopedLock sl (sourceLock);
        std::swap (sourceInfo, restored);
        std::swap (savedWavProperty, wavProperty);
    }
    // The previous record is freed here, outside the lock.
}

//==============================================================================
// Source information

SourceInfo KestrinProcessor::getSourceInfo() const
{
    const juce::ScopedLock sl (sourceLock);
    return sourceInfo;
}

void KestrinProcessor::setSourceUiState (const juce::String& json)
{
    const juce::ScopedLock sl (sourceLock);
    sourceInfo.uiState = json;
}

void KestrinProcessor::setSourceAudio (const juce::String& name, double bpm, bool demo, juce::MemoryBlock& wav)
{
    auto wavProperty = writeWavProperty (wav);
    // The caller's block takes the previous bytes and frees them outside the
    // lock, as wavProperty does with the previous property.
    const juce::ScopedLock sl (sourceLock);
    sourceInfo.name = name;
    sourceInfo.bpm = bpm;
    sourceInfo.demo = demo;
    sourceInfo.wav.swapWith (wav);
    std::swap (savedWavProperty, wavProperty);
}
