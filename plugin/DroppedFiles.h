#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "CancellableThreads.h"

// Files the user dropped onto the window. The page never names a path: it
// reads a dropped file through a token handed out for that drop alone, and
// the read runs off the message thread.

// A dropped file as the page sees it: its name and the token that reads it.
struct DroppedFileEntry
{
    juce::String name;
    juce::String token;
};

// The largest dropped file that is read (128 MiB): minutes of stereo WAV.
inline constexpr std::size_t maxDroppedFileBytes = std::size_t { 128 } << 20;

// Where the page reads a dropped file: this prefix, then the token.
inline constexpr const char* droppedFileRoute = "dropped/";

// The MIME type of an answer that refuses a read; its body is the reason, a
// short phrase in plain words ("it is a folder").
inline constexpr const char* droppedFileRefusalType = "application/x-kestrin-refusal";

// The files of the newest drop and their tokens. Message thread only.
class DropGrant
{
public:
    // The files of a new drop; the tokens of every earlier drop stop working.
    juce::Array<DroppedFileEntry> grant (const juce::StringArray& paths);

    // The path a token of the newest drop stands for.
    std::optional<juce::String> pathFor (const juce::String& token) const;

private:
    std::vector<std::pair<juce::String, juce::String>> granted; // token, path
};

// 32 hex digits from the system's random source.
juce::String makeUnguessableToken();

// One read of a dropped file: the bytes, or a refusal in plain words.
struct DroppedFileRead
{
    std::vector<std::byte> bytes;
    juce::String refusal; // empty: bytes are the whole file
};

// Reads a regular file of at most maxBytes. A folder, a named pipe, a device
// or a socket is refused without waiting on it, and so is a file that is
// larger, gone or unreadable. Blocks the calling thread on the disk: never
// call it on the message thread. A set cancel flag ends it between chunks.
DroppedFileRead readDroppedFile (const juce::String& path, std::size_t maxBytes = maxDroppedFileBytes,
                                 const std::atomic<bool>* cancelled = nullptr);

// The page's request for "dropped/<token>": the route taken (true) and
// answered later from a reading thread (at once when the token is unknown or
// no thread is free), or not a dropped-file route (false).
bool serveDroppedFileLater (const DropGrant& grant, CancellableThreads& readers, const juce::String& routePath,
                            juce::WebBrowserComponent::ResourceResponder respond);
