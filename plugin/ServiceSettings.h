#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The library service's address: one per-user setting that both the library
// proxy and the page read. It lives in a small JSON file in the user's
// configuration folder, {"libraryUrl": "https://..."}, and the environment
// variable KESTRIN_LIBRARY_URL may give one too. The address used is the first
// usable one of the variable (when set and not empty) and the file; usable
// means it passes checkLibraryBaseAddress (https, or http on the loopback
// interface). A refused address is reported with the reason.
//
// Everything here is read afresh on each call; nothing is cached, so an
// edited file applies to the next request.

// "<configuration folder>/Ostwen/Kestrin/settings.json". The configuration
// folder is $XDG_CONFIG_HOME when it names an absolute folder, else the
// framework's per-user application-data folder (~/.config on Linux).
juce::File getServiceSettingsFile();

// The text under "libraryUrl" in a settings file (a leading UTF-8 byte-order
// mark is skipped); empty when the file is missing, not a regular file (a
// folder, named pipe, device or a link to nothing; never waited on), larger than
// serviceSettingsMaxBytes, not UTF-8, nested deeper than
// serviceSettingsMaxDepth, not a JSON object, or the value is not text. When
// refusal is given it receives why a file that exists gave nothing.
juce::String readLibraryAddressSetting (const juce::File& settingsFile, juce::String* refusal = nullptr);

// Why checkLibraryBaseAddress refuses an address; empty when it accepts it.
juce::String whyLibraryAddressRefused (const juce::String& address);

// The checked base address with a closing "/": the environment value when it
// is usable, else the file's; empty when neither is. report gets one line for
// each refused source, naming it, the address and the reason.
juce::String resolveLibraryBaseAddress (const juce::String& environmentValue, const juce::File& settingsFile,
                                        const std::function<void (const juce::String&)>& report = {});

// resolveLibraryBaseAddress with this process's environment and the user's
// file; each distinct refusal is written to stderr once per process.
juce::String getServiceBaseAddress();

inline constexpr juce::int64 serviceSettingsMaxBytes = 16 * 1024;
inline constexpr int serviceSettingsMaxDepth = 8;
