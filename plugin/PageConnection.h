#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The export the page last described: a file name and its bytes as base64
// (empty: no export yet).
struct PageExport
{
    juce::String filename;
    juce::String base64;
};

// What the page protocol and the stretch job need of the window that shows
// the page. Message thread only; work on other threads holds it through a
// WeakReference, whose copies are safe anywhere but which is only
// dereferenced on the message thread, and through its lifetime token.
class PageConnection
{
public:
    virtual ~PageConnection() = default;

    // Sends one native-to-page event.
    virtual void emitToPage (const juce::Identifier& eventName, const juce::var& payload) = 0;

    // The export the window shows in its strip and saves on request.
    virtual PageExport getExport() const = 0;
    virtual void setExport (const PageExport& file) = 0;

    // Opens "Save groove" for the current export.
    virtual void saveExport() = 0;

    // Expires when this connection is destroyed; unlike the weak reference it
    // may be tested on any thread.
    std::weak_ptr<const void> getLifetime() const { return lifetime; }

private:
    const std::shared_ptr<const void> lifetime = std::make_shared<char> (0);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageConnection)
};
