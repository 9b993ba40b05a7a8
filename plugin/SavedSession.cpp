#include "KestrinProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

// The saved session: the page's report on the loaded loop, and the bytes the
// host stores with its project.

namespace
{
// Walks the framework's binary tree form exactly as ValueTree::readFromStream
// reads it and accepts the bytes only when that reader stays inside them. The
// reader itself trusts every count: a declared size or count beyond the bytes
// makes it allocate gigabytes or loop for billions of steps, and deep nesting
// overflows the stack, so a damaged or hostile blob is refused before it runs.
class SavedTreeCheck
{
public:
    SavedTreeCheck (const void* data, std::size_t size) : bytes (static_cast<const juce::uint8*> (data)), left (size) {}

    // True when readFromStream can read these bytes safely (valid tree or not).
    bool isSafe() { return tree (0) != Result::refused; }

private:
    enum class Result { tree, noTree, refused };
    static constexpr int maxDepth = 32;

    const juce::uint8* bytes;
    std::size_t left;

    bool take (std::size_t n)
    {
        if (n > left)
            return false;
        bytes += n;
        left -= n;
        return true;
    }

    // A NUL-terminated string; false when the bytes end first. Sets empty.
    bool string (bool& empty)
    {
        const auto* nul = static_cast<const juce::uint8*> (std::memchr (bytes, 0, left));
        if (nul == nullptr)
            return false;
        empty = nul == bytes;
        return take ((std::size_t) (nul - bytes) + 1);
    }

    // InputStream::readCompressedInt, refusing truncation and the one value it cannot negate.
    bool compressedInt (int& value)
    {
        if (left == 0)
            return false;
        const juce::uint8 sizeByte = *bytes;
        take (1);
        value = 0;
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4)
            return true;
        if ((std::size_t) numBytes > left)
            return false;
        juce::uint32 raw = 0;
        for (int i = 0; i < numBytes; ++i)
            raw |= (juce::uint32) bytes[i] << (8 * i);
        take ((std::size_t) numBytes);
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

    // A count the reader loops over or reserves storage for: every item takes at least one byte.
    bool plausibleCount (int count) const { return count <= 0 || (std::size_t) count <= left; }

    bool var (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (left == 0)
            return false;
        const juce::uint8 marker = *bytes;
        take (1);
        switch (marker)
        {
            case 1: return take (4);                 // int
            case 2: case 3: return true;             // bool
            case 4: case 6: return take (8);         // double, int64
            case 7:                                  // array
            {
                int count = 0;
                if (depth >= maxDepth || ! compressedInt (count) || ! plausibleCount (count))
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! var (depth + 1))
                        return false;
                return true;
            }
            default: return take ((std::size_t) numBytes - 1); // text, binary, anything skipped
        }
    }

    Result tree (int depth)
    {
        if (depth > maxDepth)
            return Result::refused;
        bool emptyType = false;
        if (! string (emptyType))
            return Result::refused;
        if (emptyType)
            return Result::noTree;

        int numProps = 0;
        if (! compressedInt (numProps) || ! plausibleCount (numProps))
            return Result::refused;
        if (numProps < 0)
            return Result::tree; // the reader stops here

        for (int i = 0; i < numProps; ++i)
        {
            bool emptyName = false;
            if (! string (emptyName))
                return Result::refused;
            if (! emptyName && ! var (depth + 1))
                return Result::refused;
        }

        int numChildren = 0;
        if (! compressedInt (numChildren) || ! plausibleCount (numChildren))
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

void KestrinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const SourceInfo info = getSourceInfo(); // the lock is held only for this copy

    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("version", 2, nullptr);
    tree.setProperty ("uiState", info.uiState, nullptr);
    tree.setProperty ("srcName", info.name, nullptr);
    tree.setProperty ("srcBpm", info.bpm, nullptr);
    tree.setProperty ("srcDemo", info.demo, nullptr);
    // A starter loop is reloaded by name, so its audio is never stored.
    if (! info.demo && ! info.wav.isEmpty())
        tree.setProperty ("srcWav", info.wav, nullptr);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    tree.writeToStream (out);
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

    SourceInfo restored;
    restored.uiState = tree.getProperty ("uiState", juce::String()).toString();
    restored.name = tree.getProperty ("srcName", juce::String()).toString();
    const double bpm = tree.getProperty ("srcBpm", 0.0);
    // NaN or infinity would travel to the page as a tempo; "none reported" is the honest reading.
    restored.bpm = std::isfinite (bpm) ? bpm : 0.0;
    restored.demo = tree.getProperty ("srcDemo", false);
    if (const auto* wav = tree.getProperty ("srcWav").getBinaryData())
        restored.wav = *wav;

    {
        const juce::ScopedLock sl (sourceLock);
        std::swap (sourceInfo, restored);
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
    // The caller's block takes the previous bytes and frees them outside the lock.
    const juce::ScopedLock sl (sourceLock);
    sourceInfo.name = name;
    sourceInfo.bpm = bpm;
    sourceInfo.demo = demo;
    sourceInfo.wav.swapWith (wav);
}
