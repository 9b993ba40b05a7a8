#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Forwarding of the page's "corvelapi/" requests to the library service.

// Environment variable that holds the service's base address; it overrides
// the settings file.
inline constexpr const char* libraryAddressVariable = "KESTRIN_LIBRARY_URL";

// The base address from the user's service setting (ServiceSettings.h: the
// environment variable, else the settings file), checked by
// checkLibraryBaseAddress; empty when it is unset or unusable.
juce::String getLibraryBaseAddress();

// An https address, or an http address on the loopback interface, without
// user information, query or fragment; returned with a closing "/". Anything
// else gives empty text.
juce::String checkLibraryBaseAddress (const juce::String& address);

// Where a redirect from the address `from` to `location` (absolute or
// relative) leads, or empty text when the proxy must not follow it: every hop
// must be https, or plain http between loopback addresses; never from https
// down to http.
juce::String nextLibraryHop (const juce::String& from, const juce::String& location);

// The service address for one proxied route ("corvelapi/..." and its query),
// or empty text when the base is empty or the path could leave the base.
juce::String buildLibraryAddress (const juce::String& base, const juce::String& routePath, const juce::String& query);

// One GET of the built address, following at most libraryMaxRedirects
// redirects that nextLibraryHop allows; the body whatever the status, labelled
// by path. Nothing when there is no usable address, a redirect is refused or
// too many, or no answer arrived.
std::optional<juce::WebBrowserComponent::Resource> fetchLibraryResource (const juce::String& base,
                                                                         const juce::String& routePath,
                                                                         const juce::String& query);

inline constexpr int libraryTimeoutMs = 8000;
inline constexpr int libraryMaxRedirects = 5;
