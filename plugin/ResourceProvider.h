#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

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
