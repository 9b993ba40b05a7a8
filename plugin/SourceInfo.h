#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The loop's WAV bytes, never changed once made and shared between copies: the
// session's copies (the window's restore copy, a save) share one file that can
// be 100 MB instead of copying it. Kept as the saved state stores them (the
// "srcWav" property as the framework's tree writer writes it), so a save
// copies them once, straight into the host's block. Copies may be read on any
// thread.
class WavBytes
{
public:
    WavBytes() = default;
    WavBytes (const void* data, std::size_t size);
    WavBytes (const juce::MemoryBlock& bytes) : WavBytes (bytes.getData(), bytes.getSize()) {} // NOLINT: a copy of the bytes

    // Shares a "srcWav" property already in saved form: headerSize bytes of
    // name, size and type marker, then the WAV bytes.
    static WavBytes fromSavedProperty (std::shared_ptr<const juce::MemoryBlock> property, std::size_t headerSize);

    const void* getData() const noexcept;
    std::size_t getSize() const noexcept { return size; }
    bool isEmpty() const noexcept { return size == 0; }
    juce::String toString() const { return juce::String::fromUTF8 (static_cast<const char*> (getData()), (int) size); }

    // The "srcWav" property in saved form; null when there are no bytes.
    const juce::MemoryBlock* getSavedProperty() const noexcept { return property.get(); }

    bool operator== (const WavBytes& other) const noexcept;
    bool operator!= (const WavBytes& other) const noexcept { return ! operator== (other); }
    bool operator== (const juce::MemoryBlock& other) const noexcept;
    bool operator!= (const juce::MemoryBlock& other) const noexcept { return ! operator== (other); }

private:
    std::shared_ptr<const juce::MemoryBlock> property;
    std::size_t headerSize = 0;
    std::size_t size = 0;
};

// The page's last report on the loaded loop; kept by the processor and saved
// with the session.
struct SourceInfo
{
    juce::String uiState;  // the page's edit state as JSON text, opaque here
    juce::String name;
    double bpm = 0.0;      // 0 when the page reported none
    bool demo = false;     // a starter loop: reloaded by name, no audio stored
    WavBytes wav;          // the loop as a complete WAV file; empty for a starter
};
