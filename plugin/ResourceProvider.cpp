/*
 * Answers the browser view's resource requests from the embedded resource table, the processor's
 * captured audio, the restore WAV and the library service. Each request path is first split by
 * normaliseRequestPath into a route path and a query. serveResourceLater takes only "corvelapi/"
 * routes and hands them, with the responder, to the fetcher. serveResource answers everything else
 * at once: "capture.wav" is built from the captured samples, "restore.wav" comes from the restore
 * info, and any other name is looked up in the table.
 */
#include "ResourceProvider.h"
#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "LibraryProxy.h"
#include "WavHelpers.h"

#include <BinaryData.h>

namespace
{
    juce::WebBrowserComponent::Resource makeResource (const void* data, size_t size, const juce::String& mimeType)
    {
        // The bytes are copied into the resource's own vector, so the result does not depend on
        // the source buffer staying alive.
        const auto* bytes = static_cast<const std::byte*> (data);
        return { std::vector<std::byte> (bytes, bytes + size), mimeType };
    }
}

juce::String mimeTypeForPath (const juce::String& fileName)
{
    // Suffixes are tried in table order with a case-sensitive endsWith, so "a.woff2" gives
    // "font/woff2" but "Logo.PNG" falls through to the default.
    static const std::pair<const char*, const char*> types[] {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".css", "text/css" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".woff2", "font/woff2" },
        { ".wav", "audio/wav" },
        { ".json", "application/json" },
    };

    for (const auto& [suffix, type] : types)
        if (fileName.endsWith (suffix))
            return type;

    return "application/octet-stream";
}

ResourceRoute normaliseRequestPath (const juce::String& requestPath)
{
    ResourceRoute route;
    // Splits at the first "?" only: "//js/app.js?v=3?x" gives path "js/app.js" and query "v=3?x",
    // and "/?x" gives "plugin.html" with query "x".
    const int q = requestPath.indexOfChar ('?');
    route.query = q >= 0 ? requestPath.substring (q + 1) : juce::String();
    auto path = q >= 0 ? requestPath.substring (0, q) : requestPath;

    int start = 0;
    while (start < path.length() && path[start] == '/')
        ++start;
    route.path = path.substring (start);

    if (route.path.isEmpty())
        route.path = "plugin.html";
    return route;
}

std::optional<juce::WebBrowserComponent::Resource> findTableResource (const juce::String& fileName)
{
    // A linear scan that needs an exact match on the whole original file name; the first match
    // wins.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* id = BinaryData::namedResourceList[i];
        const char* original = BinaryData::getNamedResourceOriginalFilename (id);
        if (original == nullptr || fileName != juce::String (juce::CharPointer_UTF8 (original)))
            continue;

        int size = 0;
        const char* data = BinaryData::getNamedResource (id, size);
        // A matching entry without data ends the search with nothing rather than trying later
        // entries.
        if (data == nullptr)
            return std::nullopt;
        return makeResource (data, (size_t) size, mimeTypeForPath (fileName));
    }
    return std::nullopt;
}

juce::StringArray getResourceTableFileNames()
{
    juce::StringArray names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (const char* original = BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]))
            names.add (juce::String (juce::CharPointer_UTF8 (original)));
    return names;
}

bool serveResourceLater (LibraryFetcher& fetcher, const juce::String& requestPath,
                         juce::WebBrowserComponent::ResourceResponder respond)
{
    // Uses the same normalisation as serveResource, so "/corvelapi/x?y" is taken too.
    const auto route = normaliseRequestPath (requestPath);
    if (! route.path.startsWith ("corvelapi/"))
        return false;

    fetcher.fetch (getLibraryBaseAddress(), route.path, route.query, std::move (respond));
    return true;
}

std::optional<juce::WebBrowserComponent::Resource> KestrinEditor::serveResource (const juce::String& requestPath)
{
    const auto route = normaliseRequestPath (requestPath);

    // Reached only where the browser view does not ask serveResourceLater
    // first (not on Linux), and by tests: there the fetch blocks its caller.
    if (route.path.startsWith ("corvelapi/"))
        return fetchLibraryResource (getLibraryBaseAddress(), route.path, route.query);

    if (route.path == "capture.wav")
    {
        std::vector<std::vector<float>> channels;
        double sampleRate = 0.0;
        // Nothing is served while the processor has no capture; otherwise a fresh 16-bit PCM WAV
        // is built on every request.
        if (! processor.getCapturedAudio (channels, sampleRate))
            return std::nullopt;

        auto bytes = buildPcm16Wav (channels, sampleRate);
        return juce::WebBrowserComponent::Resource { std::move (bytes), "audio/wav" };
    }

    if (route.path == "restore.wav")
    {
        // Empty restore bytes count as no file.
        if (protocol.restoreInfo.wav.isEmpty())
            return std::nullopt;
        return makeResource (protocol.restoreInfo.wav.getData(), protocol.restoreInfo.wav.getSize(), "audio/wav");
    }

    // Only the last path segment is looked up, so "fonts/a.woff2" and "a.woff2" both find the
    // table file "a.woff2". A path ending in "/" looks up an empty name.
    const auto name = route.path.fromLastOccurrenceOf ("/", false, false);
    return findTableResource (name);
}
