#pragma once

#include <juce_core/juce_core.h>

// The library service's address: one per-user setting that both the library
// proxy and the page read. It lives in a small JSON file in the user's
// configuration folder, {"libraryUrl": "https://..."}; the environment
// variable KESTRIN_LIBRARY_URL, when set and not empty, overrides it. Either
// way the address must pass checkLibraryBaseAddress (https, or http on the
// loopback interface), else there is none.
//
// Everything here is read afresh on each call, on the message thread; nothing
// is cached, so an edited file applies to the next request.

// "<configuration folder>/Ostwen/Kestrin/settings.json". The configuration
// folder is $XDG_CONFIG_HOME when it names an absolute folder, else the
// framework's per-user application-data folder (~/.config on Linux).
juce::File getServiceSettingsFile();

// The text under "libraryUrl" in a settings file; empty when the file is
// missing, larger than serviceSettingsMaxBytes, nested deeper than
// serviceSettingsMaxDepth, not a JSON object, or the value is not text.
juce::String readLibraryAddressSetting (const juce::File& settingsFile);

// The checked base address with a closing "/", from the environment value
// when it is not empty, else from the settings file; empty when unusable.
juce::String resolveLibraryBaseAddress (const juce::String& environmentValue, const juce::File& settingsFile);

// resolveLibraryBaseAddress with this process's environment and the user's file.
juce::String getServiceBaseAddress();

inline constexpr juce::int64 serviceSettingsMaxBytes = 16 * 1024;
inline constexpr int serviceSettingsMaxDepth = 8;
