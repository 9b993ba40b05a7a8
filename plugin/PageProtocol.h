#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "SourceInfo.h"

class KestrinProcessor;
class PageConnection;

// The page protocol: the dispatcher of every "ksToNative" payload and the
// status push. It reaches the page only through its PageConnection.
// Message thread only.
class PageProtocol
{
public:
    // Takes the session as it stands now, to restore the page from it, and
    // holds the page's reports until that page has been restored.
    PageProtocol (KestrinProcessor& processor, PageConnection& page);

    void handleMessage (const juce::var& message);
    void pushStatus();

    // Counts finished takes; called on every status tick before pushStatus.
    void updateCaptureState();

    // A new page is starting in the same window (the page loads again, or the
    // session was set from outside and the window loads the page again): it
    // gets the session as it stands now, with the page's reports held as for
    // a new window. Captures count from 0 again.
    void startPageAgain();

    // The session was set from outside and the window is about to load its
    // page again: the page still showing must not write over that session,
    // and its "ready" (should it come now) is not the new page's.
    void awaitNewPage();

    // Where the page stands. Its reports are held from the moment its session
    // is taken: until its "ready" they are an earlier page's or its own
    // start-up defaults; from "ready" until it reports a loop (the restored
    // one, or one the user chose before the restore arrived) the session stays
    // as it was taken, so a window closed meanwhile loses nothing. Then the
    // page's reports are the session.
    enum class PageStage { starting, restoring, live };
    PageStage stage = PageStage::starting;
    // True once this page has said "ready": events sent to it are heard.
    bool isPageListening() const noexcept { return stage != PageStage::starting; }

    // The processor's count of sessions set from outside as it stood when
    // restoreInfo was taken; a window whose processor counts more shows the
    // newer session, and the page restored from restoreInfo never releases
    // the hold of a newer one.
    std::uint32_t shownSessionLoads = 0;
    // The session the page is restored from: taken when this protocol was
    // built, and again whenever a page starts again in the same window.
    SourceInfo restoreInfo;
    int captureId = 0;
    bool wasCapturing = false;
    // Set by the page's first "ready", which gets a status at once: a status
    // sent before it reaches no listener and only holds up the page's start.
    bool pageReady = false;

private:
    // Holds the page's reports, then takes the session as it stands.
    void takeSession();
    // A loop reported while the page is restoring ends the hold; the restored
    // loop itself keeps the session's edits, which the page is laying on it.
    void loopReported (const juce::String& name, bool demo, const juce::MemoryBlock& wav);

    bool awaitingNewPage = false; // between awaitNewPage and the new page's start

    KestrinProcessor& processor;
    PageConnection& page;

    JUCE_DECLARE_NON_COPYABLE (PageProtocol)
};

// Pieces of the page protocol that stand on their own.
namespace pageProtocol
{
// A field of a page message: absent gives the default, JSON null gives the
// empty value, any other type goes through the variant's own conversion.
juce::String readText (const juce::var& message, const juce::Identifier& field, const juce::String& fallback = {});
double readDouble (const juce::var& message, const juce::Identifier& field, double fallback = 0.0);
bool readBool (const juce::var& message, const juce::Identifier& field, bool fallback = false);

// Base64 decoded up to the first group that is not valid; the bytes before it.
juce::MemoryBlock decodeBase64Prefix (const juce::String& text);

// True for an address the system browser may be asked to open: it begins
// exactly with "https://" and holds only characters that are literal to the
// platform's launcher.
bool isOpenableExternalUrl (const juce::String& url);

// Opens an address in the system's browser. Message thread; tests replace it.
extern std::function<void (const juce::String&)> openExternalUrl;

// At most 160 level values condensed from the first touched blocks of the
// capture's peak store (one entry per 1024 samples); NaN entries are skipped.
juce::Array<juce::var> condensePeaks (const std::atomic<float>* entries, std::size_t count, std::uint64_t writePosition);
} // namespace pageProtocol
