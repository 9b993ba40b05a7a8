#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>

#include "CancellableThreads.h"
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// What bounds one proxied request. A request that passes any of them ends
// without an answer: a body over its cap is refused whole, never cut short
// into an answer that looks complete.
struct LibraryLimits
{
    int connectTimeoutMs = 8000;   // to connect, and each wait for data once connected
    int requestTimeoutMs = 60000;  // the whole request, redirects included
    std::size_t maxJsonBytes = 8u << 20;
    std::size_t maxAudioBytes = 64u << 20; // audio routes (isLibraryAudioRoute)
};

// Whether a proxied route answers audio, and so takes the audio cap: the
// asset previews (any route containing "preview-audio"), the starter loops'
// and the one-shots' audio files. Every other route answers JSON.
bool isLibraryAudioRoute (const juce::String& routePath);

// One GET of the built address, following at most libraryMaxRedirects
// redirects that nextLibraryHop allows; the body whatever the status, labelled
// by path. Nothing when there is no usable address, a redirect is refused or
// too many, no answer arrived, a limit was passed, or cancelled turned true.
// An answer that breaks off after it began is served as far as it arrived.
// Blocks the calling thread: never call it on the message thread.
std::optional<juce::WebBrowserComponent::Resource> fetchLibraryResource (const juce::String& base,
                                                                         const juce::String& routePath,
                                                                         const juce::String& query,
                                                                         const LibraryLimits& limits = {},
                                                                         const std::atomic<bool>* cancelled = nullptr);

inline constexpr int libraryTimeoutMs = LibraryLimits{}.connectTimeoutMs;
inline constexpr int libraryMaxRedirects = 5;

// Runs proxied requests on threads of their own, so the message thread never
// waits on the network; each answer goes to its callback on the request's
// thread. At most maxInFlight requests run at once; a request beyond that is
// answered with nothing at once. Destroying the fetcher cancels what is in
// flight (each request notices within pollMs) and waits for those threads.
class LibraryFetcher
{
public:
    using Done = std::function<void (std::optional<juce::WebBrowserComponent::Resource>)>;

    explicit LibraryFetcher (LibraryLimits limits = {}, int maxInFlight = 16);
    ~LibraryFetcher();

    // Any thread. done is called exactly once, on the request's thread (or on
    // the calling thread when the request is not started).
    void fetch (const juce::String& base, const juce::String& routePath, const juce::String& query, Done done);

    // Ends every request in flight without an answer, and waits for their threads.
    void cancelAll();

    int getInFlight() const;

    static constexpr int pollMs = 50;

private:
    const LibraryLimits limits;
    CancellableThreads threads;

    JUCE_DECLARE_NON_COPYABLE (LibraryFetcher)
};
