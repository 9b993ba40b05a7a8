#include "KestrinProcessor.h"

#include "Utf8Check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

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
// reads it. The reader trusts every count and size: a count far beyond the
// bytes makes it loop for billions of steps, a binary size makes it allocate
// that much at once, and deep nesting overflows the stack. Bytes that would do
// any of that are refused before the reader runs. The reader also goes on past
// the end of the bytes, reading zeros, so a blob cut short yields a tree that
// is shorter than the one saved (a loop cut to a few hits): that is refused too.
class SavedTreeCheck
{
public:
    SavedTreeCheck (const void* data, std::size_t size)
        : start (static_cast<const juce::uint8*> (data)), bytes (start), left (size) {}

    // True when readFromStream reads these bytes in bounded time and memory
    // without running past their end (valid tree or not).
    bool isSafe() { return tree (0) != Result::refused && ! ranPastEnd; }

    // Where the top tree's one "srcWav" property lies, when it is binary data
    // wholly inside the bytes (offsets from the start): its name, its value's
    // size field, its bytes, and their end. Set by isSafe.
    struct Span { std::size_t property = 0, value = 0, bytes = 0, end = 0; };
    std::optional<Span> wavSpan() const { return wavNames == 1 ? wav : std::nullopt; }

private:
    enum class Result { tree, noTree, refused };
    static constexpr int maxDepth = 32;
    // Loop steps the reader may spend past the end of the bytes, and bytes it
    // may allocate beyond them, over the whole blob.
    static constexpr std::uint64_t stepsPastEnd = 1u << 16;
    static constexpr std::uint64_t bytesPastEnd = 64u << 20;

    const juce::uint8* const start;
    const juce::uint8* bytes;
    std::size_t left;
    int wavNames = 0;
    std::optional<Span> wav;
    bool ranPastEnd = false; // some read asked for bytes beyond the end
    bool lastWasWholeBinary = false;

    std::size_t offset() const { return (std::size_t) (bytes - start); }
    std::uint64_t stepsLeft = stepsPastEnd;
    std::uint64_t allocationLeft = bytesPastEnd;

    void skip (std::uint64_t n)
    {
        ranPastEnd = ranPastEnd || n > left;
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
        ranPastEnd = ranPastEnd || nul == nullptr;
        empty = nul == bytes || left == 0;
        skip (nul != nullptr ? (std::size_t) (nul - bytes) + 1 : left);
    }

    // InputStream::readCompressedInt, refusing only the one value it cannot negate.
    bool compressedInt (int& value)
    {
        value = 0;
        if (left == 0)
        {
            ranPastEnd = true;
            return true;
        }
        const juce::uint8 sizeByte = *bytes;
        skip (1);
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4)
            return true;
        if ((std::size_t) numBytes > left)
        {
            ranPastEnd = true;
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
        if (depth == 1) // a value of the top tree, not an item of an array inside one
            lastWasWholeBinary = false;
        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (left == 0) // past the end the marker reads as 0: nothing to skip
        {
            ranPastEnd = true;
            return true;
        }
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
                if (depth == 1)
                    lastWasWholeBinary = size <= left;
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
                    {
                        ranPastEnd = true;
                        return stepsPast (count, i);
                    }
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
                ranPastEnd = true;
                if (! stepsPast (numProps, i))
                    return Result::refused;
                break;
            }
            const auto propertyAt = offset();
            const bool isWav = depth == 0 && left >= 7 && std::memcmp (bytes, "srcWav", 7) == 0;
            bool emptyName = false;
            string (emptyName);
            const auto valueAt = offset();
            if (! emptyName && ! var (depth + 1))
                return Result::refused;
            if (isWav)
            {
                ++wavNames;
                wav.reset();
                if (lastWasWholeBinary)
                    wav = Span { propertyAt, valueAt, 0, offset() };
            }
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

// The start of the "srcWav" property as ValueTree::writeToStream writes it:
// its name, then the binary value's size and marker.
juce::MemoryBlock wavPropertyHeader (std::size_t wavSize)
{
    juce::MemoryOutputStream header;
    header.writeString (wavPropertyName);
    header.writeCompressedInt (1 + (int) wavSize);
    header.writeByte (8); // the framework's marker for binary values
    return header.getMemoryBlock();
}
} // namespace

WavBytes::WavBytes (const void* data, std::size_t numBytes)
{
    if (numBytes == 0)
        return;
    const auto header = wavPropertyHeader (numBytes);
    auto block = std::make_shared<juce::MemoryBlock> (header.getSize() + numBytes);
    std::memcpy (block->getData(), header.getData(), header.getSize());
    std::memcpy (static_cast<char*> (block->getData()) + header.getSize(), data, numBytes);
    property = std::move (block);
    headerSize = header.getSize();
    size = numBytes;
}

WavBytes WavBytes::fromSavedProperty (std::shared_ptr<const juce::MemoryBlock> block, std::size_t header)
{
    WavBytes w;
    if (block == nullptr || block->getSize() <= header)
        return w;
    w.size = block->getSize() - header;
    w.headerSize = header;
    w.property = std::move (block);
    return w;
}

const void* WavBytes::getData() const noexcept
{
    return property != nullptr ? static_cast<const char*> (property->getData()) + headerSize : nullptr;
}

bool WavBytes::operator== (const WavBytes& other) const noexcept
{
    return size == other.size && (size == 0 || std::memcmp (getData(), other.getData(), size) == 0);
}

bool WavBytes::operator== (const juce::MemoryBlock& other) const noexcept
{
    return size == other.getSize() && (size == 0 || std::memcmp (getData(), other.getData(), size) == 0);
}

void KestrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The lock is held only to copy the small fields and the shared audio property.
    juce::String uiState, name;
    double bpm = 0.0;
    bool demo = false;
    WavBytes wav; // shares the bytes: never changed, so they are read after the lock
    {
        const juce::ScopedLock sl (sourceLock);
        uiState = sourceInfo.uiState;
        name = sourceInfo.name;
        bpm = sourceInfo.bpm;
        demo = sourceInfo.demo;
        wav = sourceInfo.wav;
    }
    // A starter loop is reloaded by name, so its audio is never stored.
    const auto* wavProperty = demo ? nullptr : wav.getSavedProperty();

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
    SavedTreeCheck check (data, (std::size_t) sizeInBytes);
    if (! check.isSafe())
        return;

    // The audio is nearly all of the bytes. The framework's reader would copy
    // it twice more (into a block, then into the tree), and keeping it a third
    // time: seconds for a long loop. So when the top tree has one "srcWav"
    // holding binary data wholly inside the bytes, the tree is read from the
    // bytes with that value emptied (everything else read exactly as before),
    // and the audio is copied once, as its saved property.
    const auto* bytes = static_cast<const char*> (data);
    WavBytes splicedWav;
    juce::MemoryBlock spliced;
    const void* treeData = data;
    std::size_t treeSize = (std::size_t) sizeInBytes;
    if (const auto span = check.wavSpan())
    {
        juce::MemoryInputStream sizeField (bytes + span->value, span->end - span->value, false);
        const auto wavSize = (std::size_t) sizeField.readCompressedInt() - 1;
        const auto wavAt = span->end - wavSize;
        const auto header = wavPropertyHeader (wavSize);
        auto property = std::make_shared<juce::MemoryBlock> (header.getSize() + wavSize);
        std::memcpy (property->getData(), header.getData(), header.getSize());
        std::memcpy (static_cast<char*> (property->getData()) + header.getSize(), bytes + wavAt, wavSize);
        splicedWav = WavBytes::fromSavedProperty (std::move (property), header.getSize());

        juce::MemoryOutputStream out (spliced, false);
        out.write (bytes, span->value);
        out.writeCompressedInt (1); // an empty binary value in the audio's place
        out.writeByte (8);
        out.write (bytes + span->end, (std::size_t) sizeInBytes - span->end);
        out.flush();
        treeData = spliced.getData();
        treeSize = spliced.getSize();
    }

    juce::MemoryInputStream in (treeData, treeSize, false);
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
    if (check.wavSpan())
        restored.wav = std::move (splicedWav);
    else if (const auto* wav = tree.getProperty (wavPropertyName).getBinaryData())
        restored.wav = *wav;

    // Compared outside the lock: a copy shares the WAV bytes.
    const auto held = getSourceInfo();
    const bool sameSession = held.uiState == restored.uiState && held.name == restored.name
                          && held.bpm == restored.bpm && held.demo == restored.demo && held.wav == restored.wav;
    {
        const juce::ScopedLock sl (sourceLock);
        std::swap (sourceInfo, restored);
        if (! sameSession)
        {
            sourceReportsHeld = true;
            heldUiState.reset();
            ++sessionLoads;
        }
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
    if (sourceReportsHeld)
        heldUiState = json;
    else
        sourceInfo.uiState = json;
}

void KestrinProcessor::setSourceAudio (const juce::String& name, double bpm, bool demo, juce::MemoryBlock& wav)
{
    WavBytes bytes (wav); // the one copy, outside the lock
    wav.reset();
    {
        const juce::ScopedLock sl (sourceLock);
        if (sourceReportsHeld)
            return; // the bytes are freed outside the lock
        sourceInfo.name = name;
        sourceInfo.bpm = bpm;
        sourceInfo.demo = demo;
        std::swap (sourceInfo.wav, bytes);
    }
    // The previous bytes are freed here, outside the lock (unless a copy still shares them).
}

void KestrinProcessor::holdSourceReports()
{
    const juce::ScopedLock sl (sourceLock);
    sourceReportsHeld = true;
    heldUiState.reset();
}

bool KestrinProcessor::releaseSourceReports (std::uint32_t sessionLoadsSeen, bool takeHeldEdits)
{
    const juce::ScopedLock sl (sourceLock);
    if (sessionLoads.load() != sessionLoadsSeen)
        return false;
    sourceReportsHeld = false;
    if (takeHeldEdits && heldUiState.has_value())
        sourceInfo.uiState = *heldUiState;
    heldUiState.reset();
    return true;
}

bool KestrinProcessor::areSourceReportsHeld() const
{
    const juce::ScopedLock sl (sourceLock);
    return sourceReportsHeld;
}
