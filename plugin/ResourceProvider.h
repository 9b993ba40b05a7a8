#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

class LibraryFetcher;

// The resource provider's pieces that do not need an editor.

// MIME type by file-name suffix; "application/octet-stream" for anything unknown.
juce::String mimeTypeForPath (const juce::String& fileName);

// A request path split into the route path (no query, no leading "/", empty
// meaning "plugin.html") and the query (text after the first "?").
struct ResourceRoute
{
    juce::String path;
    juce::String query;
};
ResourceRoute normaliseRequestPath (const juce::String& requestPath);

// A fresh copy of the resource-table file with exactly this name, or nothing.
std::optional<juce::WebBrowserComponent::Resource> findTableResource (const juce::String& fileName);

// The file names of the resource table, in table order.
juce::StringArray getResourceTableFileNames();

// The part of the provider that answers later: a "corvelapi/" request is
// taken and fetched by fetcher on a thread of its own, and respond gets the
// answer there (at once, with nothing, when there is no usable address). Any
// other request is not taken (false) and goes to serveResource.
bool serveResourceLater (LibraryFetcher& fetcher, const juce::String& requestPath,
                         juce::WebBrowserComponent::ResourceResponder respond);
