#pragma once

#include <juce_core/juce_core.h>

// The page's last report on the loaded loop; kept by the processor and saved
// with the session.
struct SourceInfo
{
    juce::String uiState;  // the page's edit state as JSON text, opaque here
    juce::String name;
    double bpm = 0.0;      // 0 when the page reported none
    bool demo = false;     // a starter loop: reloaded by name, no audio stored
    juce::MemoryBlock wav; // the loop as a complete WAV file; empty for a starter
};
