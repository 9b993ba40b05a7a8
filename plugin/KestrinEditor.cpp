#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "StandaloneSignals.h"
#include "LibraryProxy.h"
#include "ResourceProvider.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_devices/juce_audio_devices.h>
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
    const juce::Identifier toNativeEvent { "ksToNative" };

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
    launchChooser = [] (juce::FileChooser& chooser, std::function<void (const juce::File&)> onChosen)
    {
        const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
        chooser.launchAsync (chooserFlags, [onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
        {
            onChosen (fc.getResult());
        });
    };

    if (webView == WebView::create)
    {
        browser = std::make_unique<juce::WebBrowserComponent> (makeBrowserOptions());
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
            return serveResourceLater (libraryFetcher, path, std::move (respond));
        })
        .withEventListener (toNativeEvent, [this] (juce::var message)
        {
            if (onPageMessage)
                onPageMessage (message);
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
