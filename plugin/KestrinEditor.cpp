#include "KestrinEditor.h"
#include "DialogStacking.h"
#include "KestrinProcessor.h"
#include "StandaloneSignals.h"
#include "LibraryProxy.h"
#include "ResourceProvider.h"

#include <utility>

#if JucePlugin_Build_Standalone
 #include <juce_audio_devices/juce_audio_devices.h>
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
    const juce::Identifier toNativeEvent { "ksToNative" };
    const juce::Identifier fileDragEvent { "ksFileDrag" };

    // The browser view, telling its owner when a page begins to load.
    class PageView : public juce::WebBrowserComponent
    {
    public:
        PageView (const Options& options, std::function<void()> onLoad)
            : juce::WebBrowserComponent (options), onPageLoad (std::move (onLoad)) {}

        bool pageAboutToLoad (const juce::String&) override
        {
            onPageLoad();
            return true;
        }

    private:
        std::function<void()> onPageLoad;
    };

    juce::var fileDragPayload (const char* phase, const juce::Array<DroppedFileEntry>* files = nullptr)
    {
        auto* object = new juce::DynamicObject();
        juce::var payload (object);
        object->setProperty ("phase", phase);
        if (files != nullptr)
        {
            juce::Array<juce::var> list;
            for (const auto& f : *files)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("name", f.name);
                entry->setProperty ("token", f.token);
                list.add (juce::var (entry));
            }
            object->setProperty ("files", list);
        }
        return payload;
    }

    // One folder per user, shared by both deliverables and every instance, so
    // the page's stored settings are found by all of them.
    juce::File browserUserDataFolder()
    {
        const auto product = juce::String ("Kestrin").removeCharacters (" .");
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("Ostwen")
            .getChildFile (product);
    }
}

KestrinEditor::KestrinEditor (KestrinProcessor& p, WebView webView)
    : juce::AudioProcessorEditor (p),
      processor (p),
      dragBar (*this)
{
    launchChooser = [this] (juce::FileChooser& chooser, std::function<void (const juce::File&)> onChosen)
    {
        const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
        chooser.launchAsync (chooserFlags, [onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
        {
            onChosen (fc.getResult());
        });

        // Without a system dialog program the framework shows its own modal
        // window; another window raised (the host's main window) must not hide it.
        if (auto* dialog = juce::Component::getCurrentlyModalComponent(); dialog != nullptr && dialog->isOnDesktop())
            keepDialogAboveWindowOf (*dialog, *this);
    };

    if (webView == WebView::create)
    {
        browser = std::make_unique<PageView> (makeBrowserOptions(), [this] { pageLoadStarting(); });
        addAndMakeVisible (*browser);
        browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    addAndMakeVisible (dragBar);

   #if JucePlugin_Build_Standalone
    // The wrapper mutes the device input by default; capture needs it. The
    // processor keeps the input out of the output itself.
    if (processor.isStandalone())
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            holder->getMuteInputValue().setValue (false);
   #endif

    // Ended from a terminal or by the system, the standalone still saves its session.
    if (processor.isStandalone() && juce::JUCEApplicationBase::isStandaloneApp())
        standaloneSignals::install();

    setResizable (true, true);
    setResizeLimits (760, 560, 2400, 1800);
    setSize (1020, 810);

    startTimer (100);
}

KestrinEditor::~KestrinEditor()
{
    stopTimer();
    processor.closePreviewDevice();
}

juce::WebBrowserComponent::Options KestrinEditor::makeBrowserOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    return Options{}
        .withNativeIntegrationEnabled()
        .withResourceProvider ([this] (const juce::String& path) { return serveResource (path); })
        // Library requests are answered from threads of their own: the network never holds this thread.
        .withAsyncResourceProvider ([this] (const juce::String& path, juce::WebBrowserComponent::ResourceResponder respond)
        {
            // A dropped file is read off this thread too: a slow disk or a
            // named pipe must not hold the window.
            if (serveDroppedFileLater (dropGrant, dropReaders, normaliseRequestPath (path).path, respond))
                return true;
            return serveResourceLater (libraryFetcher, path, std::move (respond));
        })
        .withEventListener (toNativeEvent, [this] (juce::var message)
        {
            if (onPageMessage)
                onPageMessage (message);
            if (! hostKeys.takePageMessage (message))
                handleNativeMessage (message);
        })
        // The page loads previews straight from the service, so it needs the same address.
        .withInitialisationData ("libraryBase", getLibraryBaseAddress())
        // The page's dark background from the view's first frame: no light flash before it paints.
        .withBackgroundColour (juce::Colour (0xff0d0a07))
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2{}.withUserDataFolder (browserUserDataFolder()));
}

void KestrinEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int s = juce::jmin (h, stripHeight);

    dragBar.setBounds (0, h - s, w, s);
    if (browser != nullptr)
        browser->setBounds (0, 0, w, h - s);
}

void KestrinEditor::timerCallback()
{
    // A session set from outside since the page's was taken: show it.
    if (processor.getSessionLoadCount() != protocol.shownSessionLoads)
        showSessionSetFromOutside();

    if (processor.isStandalone() && standaloneSignals::takeQuitRequest())
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit(); // saves the session, then quits

    protocol.updateCaptureState();

    if (! processor.isStandalone())
    {
        const double idleMs = juce::Time::getMillisecondCounterHiRes() - processor.getLastProcessBlockMs();
        if (idleMs > hostIdleMs)
        {
            if (! processor.isPreviewDeviceOpen())
                processor.openPreviewDevice();
        }
        else
        {
            processor.closePreviewDevice();
        }
    }

    if (protocol.pageReady)
        protocol.pushStatus();
}

void KestrinEditor::handleNativeMessage (const juce::var& message)
{
    protocol.handleMessage (message);
    // After the answer to "ready" (and its restore): the drop is the newer choice.
    if (! pendingDrop.isVoid() && protocol.isPageListening())
        emitToPage (fileDragEvent, std::exchange (pendingDrop, {}));
}

void KestrinEditor::emitToPage (const juce::Identifier& eventName, const juce::var& payload)
{
    if (browser != nullptr)
        browser->emitEventIfBrowserIsVisible (eventName, payload);

    if (onEmitToPage)
        onEmitToPage (eventName, payload);
}

void KestrinEditor::setExport (const PageExport& file)
{
    currentExportName = file.filename;
    exportBase64 = file.base64;
    dragBar.repaint();
}

void KestrinEditor::showSessionSetFromOutside()
{
    // The page starts again on the new session, restored as when a window
    // opens; nothing the page held before can write over it meanwhile.
    protocol.awaitNewPage();
    if (browser != nullptr)
        browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

void KestrinEditor::pageLoadStarting()
{
    if (++pageLoads > 1)
        protocol.startPageAgain();
}

// While a dialog of ours is modal (the framework's own "Save groove" window)
// the framework would swallow a drop on this window: the drag is refused
// instead, so the page shows no overlay and the source learns nothing was
// taken. Otherwise every drag is taken, the window's own export drag too, and
// told apart when it enters.
bool KestrinEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return ! isCurrentlyBlockedByAnotherModalComponent();
}

void KestrinEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    ownDragOver = dragBar.isDragging();
    if (! ownDragOver)
        emitToPage (fileDragEvent, fileDragPayload ("enter"));
}

void KestrinEditor::fileDragExit (const juce::StringArray&)
{
    if (! std::exchange (ownDragOver, false))
        emitToPage (fileDragEvent, fileDragPayload ("leave"));
}

void KestrinEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // The window's own export, let go over the window: nothing happens.
    if (std::exchange (ownDragOver, false))
        return;
    // Only this drop's files become readable, each by a token of its own.
    const auto entries = dropGrant.grant (files);
    auto drop = fileDragPayload ("drop", &entries);
    if (protocol.isPageListening())
        emitToPage (fileDragEvent, drop);
    else
        pendingDrop = std::move (drop); // an earlier one waiting is no longer the newest
}
