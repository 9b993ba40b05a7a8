// Runs the engine benchmark's page half (bench/engine-browsers.page.ts, bundled
// whole) in the real editor's WebKitGTK view: once the page is ready and its
// own start-up has passed, the bundle is evaluated and one case runs; its
// figures come back through the bridge as one line on stdout:
//   result <json>      or      error <message>
// Arguments: <bundle.js> <loop|capture> <rehearsed|kernels|own> (or a diagnostic's name
// from the page half, e.g. envelopes, and any mode). At most 240 s.
#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "../../tests/app/CheckSupport.h"

#include <iostream>

class AppEngineBench : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "AppEngineBench"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        ignoreXErrors();
        const auto args = getCommandLineParameterArray();
        if (args.size() < 3)
        {
            std::cout << "error usage: AppEngineBench <bundle.js> <loop|capture> <rehearsed|kernels|own>" << std::endl;
            setApplicationReturnValue (2);
            quit();
            return;
        }
        const auto bundle = juce::File (args[0]).loadFileAsString();
        const auto call = "\n;KestrinEngineBench.main(" + juce::JSON::toString (args[1]) + ", " + juce::JSON::toString (args[2]) + ")"
                          ".then((r) => say('result ' + JSON.stringify(r)), (e) => say('error ' + e));";
        script = "(() => { const say = (body) => window.__JUCE__.backend.emitEvent('ksToNative', { type: 'probe', body });\n"
                 + bundle + call + "\n})();";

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
                std::cout << message["body"].toString() << std::endl;
                quit();
                return;
            }
            if (started || message["type"].toString() != "ready" || editor->browser == nullptr)
                return;
            started = true;
            // The page's own start-up (its kernels and rehearsal) passes first.
            juce::Timer::callAfterDelay (3000, [this]
            {
                if (editor != nullptr && editor->browser != nullptr)
                    editor->browser->evaluateJavascript (script);
            });
        };

        window = openEditorWindow (*editor);

        juce::Timer::callAfterDelay (240000, [this]
        {
            std::cout << (started ? "error timed out" : "error no ready message from the page") << std::endl;
            setApplicationReturnValue (1);
            quit();
        });
    }

    void shutdown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
        processor.reset();
    }

private:
    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::String script;
    bool started = false;
};

START_JUCE_APPLICATION (AppEngineBench)
JUCE_MAIN_FUNCTION_DEFINITION
