// Opens the real editor with its browser view on a processor and reports the
// page's first "ksToNative" message on stdout as one line "first message: <json>".
// Then the page fetches a library path with a query through the resource
// provider, and the line "proxied: <request target>" shows what reached the
// library service. Runs until it is interrupted (SIGINT) or, without any
// message, for 60 s.
#include "KestrinEditor.h"
#include "LibraryProxy.h"
#include "KestrinProcessor.h"
#include "../native/support/LocalHttpServer.h"
#include "CheckSupport.h"

#include <iostream>

namespace
{
}

class EditorWindowCheck : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "EditorWindowCheck"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        ignoreXErrors();

        // A library service of our own that answers with the target it was asked for.
        service = std::make_unique<LocalHttpServer> ([] (const juce::String& target)
        {
            if (target.contains ("preview-audio"))
                std::cout << "service asked: " << target << std::endl;
            return LocalHttpServer::Reply { 200, target.toStdString(), 0 };
        });
        setenv ("KESTRIN_LIBRARY_URL", service->getBaseAddress().toRawUTF8(), 1);

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<KestrinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        editor.reset (dynamic_cast<KestrinEditor*> (processor->createEditor()));
        if (editor == nullptr)
        {
            setApplicationReturnValue (2);
            quit();
            return;
        }

        editor->onPageMessage = [this] (const juce::var& message)
        {
            if (message["type"].toString() == "probe")
            {
                std::cout << "proxied: " << message["body"].toString() << std::endl;
                // The page learns the same service address the proxy uses.
                const auto expected = checkLibraryBaseAddress (service->getBaseAddress());
                const auto base = message["base"].toString();
                std::cout << "page library base: " << (base == expected ? juce::String ("ok") : base + " (expected " + expected + ")") << std::endl;
                return;
            }
            // Every message up to "ready" (the page's start-up reports come first).
            if (seenMessage)
                return;
            const auto type = message["type"].toString();
            std::cout << "page message: " << type << std::endl;
            if (type != "ready")
                return;
            seenMessage = true;

            if (editor->browser != nullptr)
                editor->browser->evaluateJavascript (
                    "fetch('corvelapi/releases?limit=20').then(r => r.text()).then(body =>"
                    " window.__JUCE__.backend.emitEvent('ksToNative', { type: 'probe', body,"
                    " base: String((window.__JUCE__.initialisationData.libraryBase || [])[0]) }))");
                // A preview loads straight from the service, as the library tab's do.
                editor->browser->evaluateJavascript (
                    "new Audio(window.__JUCE__.initialisationData.libraryBase[0] + 'assets/7/preview-audio').play().catch(() => {})");
        };

        window = openEditorWindow (*editor);

        juce::Timer::callAfterDelay (60000, [this]
        {
            if (! seenMessage)
            {
                std::cout << "no message from the page" << std::endl;
                setApplicationReturnValue (1);
                quit();
            }
        });
    }

    void shutdown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
        processor.reset();
        service.reset();
    }

private:
    std::unique_ptr<LocalHttpServer> service;
    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    bool seenMessage = false;
};

// Inside the plug-in's code base the macro only defines the factory; the
// standalone wrapper normally supplies main, so this program brings its own.
START_JUCE_APPLICATION (EditorWindowCheck)
JUCE_MAIN_FUNCTION_DEFINITION
