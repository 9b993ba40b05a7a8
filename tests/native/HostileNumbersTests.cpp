#include <gtest/gtest.h>

#include "KestrinProcessor.h"

#include <cmath>
#include <limits>

// Inputs that reached undefined behaviour inside the framework (seen under
// UndefinedBehaviorSanitizer): numbers in page messages, a saved session whose
// edit state is a NaN, and empty byte blocks. Each must give a defined result.

TEST (HostileNumbers, PageMessageNumbersOfAnyLengthParse)
{
    struct Case { const char* json; double expected; };
    const Case cases[] {
        { "{\"bpm\":123456789012345678901234}", 1.2345678901234568e23 },    // beyond 64 bits
        { "{\"bpm\":-99999999999999999999}", -1e20 },
        { "{\"bpm\":9223372036854775807}", 9223372036854775807.0 },       // at the edge of 64 bits
        { "{\"bpm\":1e99999999999}", std::numeric_limits<double>::infinity() }, // exponent beyond an int
        { "{\"bpm\":1e-99999999999}", 0.0 },
        { "{\"bpm\":96.5e0}", 96.5 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = juce::JSON::parse (c.json);
        EXPECT_EQ ((double) parsed["bpm"], c.expected) << c.json;
    }
    EXPECT_EQ ((juce::int64) juce::JSON::parse ("{\"bpm\":922337203685477579}")["bpm"], 922337203685477579); // still exact
}

TEST (HostileNumbers, SavedEditStateThatIsNotTextRestoresAsText)
{
    // The saved tree's "uiState" is read as text whatever its type: a NaN
    // double has to become text without converting NaN to an integer.
    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("uiState", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.setProperty ("srcName", 12.5, nullptr);
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        tree.writeToStream (out);
    }
    KestrinProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto info = p.getSourceInfo();
    EXPECT_TRUE (info.uiState.containsIgnoreCase ("nan")) << info.uiState;
    EXPECT_EQ (info.name, "12.5");
}

TEST (HostileNumbers, EmptyBlocksCopyWithoutTouchingMemory)
{
    juce::MemoryBlock full ("abc", 3);
    const juce::MemoryBlock empty;
    full = empty;
    EXPECT_TRUE (full.isEmpty());

    // A session whose audio is an empty binary value restores without audio.
    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("srcWav", juce::MemoryBlock(), nullptr);
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        tree.writeToStream (out);
    }
    KestrinProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (p.getSourceInfo().wav.isEmpty());
}
