// Captures a drum take through the processor while the real editor window is
// open (WebKitGTK under a virtual display) and follows it into the page:
// - "capture loaded: DAW capture 1 after <s> s": the shell handed the workbench
//   the loop it cut from the take (8.03 s at 120 BPM, 48 kHz, stereo);
// - "loop bar: <buttons> | <read-out>": the loop-length bar the page then shows,
//   "+" marking an enabled button.
// Diagnostics (status pushes, page errors, periodic page state) go to stderr.
// Runs until it is interrupted (SIGINT); "capture not loaded" ends it with a failure.
#include "KestrinEditor.h"
#include "KestrinProcessor.h"

#include <dlfcn.h>
#include <iostream>

namespace
{
// A drum take of our own: kick on 1 and 3, snare on 2 and 4, hats on eighths.
juce::AudioBuffer<float> drumTake (double rate, double seconds, double bpm)
{
    const int length = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> take (2, length);
    take.clear();
    juce::Random noise (7);
    const double beat = 60.0 / bpm;
    auto add = [&] (double at, int kind)
    {
        const int start = (int) std::lround (at * rate);
        const int len = (int) (rate * (kind == 0 ? 0.3 : kind == 1 ? 0.18 : 0.05));
        for (int i = 0; i < len && start + i < length; ++i)
        {
            const double t = i / rate;
            float v = 0.0f;
            if (kind == 0)
                v = (float) (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 100.0 * std::exp (-t * 30.0)) * t) * std::exp (-t * 12.0));
            else if (kind == 1)
                v = (float) ((0.6 * (noise.nextFloat() * 2.0f - 1.0f) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * t)) * std::exp (-t * 20.0));
            else
                v = (float) (0.3 * (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-t * 80.0));
            for (int c = 0; c < 2; ++c)
                take.addSample (c, start + i, v);
        }
    };
    for (int b = 0; b * beat < seconds; ++b)
    {
        add (b * beat, (b % 2 == 0) ? 0 : 1);
        add (b * beat, 2);
        add ((b + 0.5) * beat, 2);
    }
    return take;
}

// Without a window manager JUCE's query for one raises an X error, and Xlib's
// default handler would end the program; hosts install their own.
void ignoreXErrors()
{
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}
}

class CaptureFlowCheck : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "CaptureFlowCheck"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        ignoreXErrors();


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
            const auto type = message["type"].toString();
            if (type == "pageError")
            {
                std::cerr << "page error: " << message["body"].toString() << std::endl;
                return;
            }
            if (type == "stateProbe")
            {
                const auto body = message["body"].toString();
                std::cerr << "page: " << body << std::endl;
                // The shell handed the workbench the capture's loop (load id 1) and shows its bar.
                const auto load = body.fromFirstOccurrenceOf (" / load ", false, false).upToFirstOccurrenceOf (" / bar ", false, false);
                const auto bar = body.fromFirstOccurrenceOf (" / bar ", false, false);
                if (captureStarted && load == "1" && bar != "none" && ! captureReported)
                {
                    captureReported = true;
                    std::cout << "capture loaded: DAW capture 1 after " << (juce::Time::getMillisecondCounter() - startMs) / 1000.0 << " s" << std::endl;
                    std::cout << "loop bar: " << bar << std::endl;
                }
                return;
            }
            if (type == "sourceAudio" && ! starterLoaded && (bool) message["demo"])
            {
                // The first starter is loaded and analysed: the page is idle again.
                starterLoaded = true;
                std::cerr << "starter loaded after " << (juce::Time::getMillisecondCounter() - startMs) / 1000.0 << " s" << std::endl;
                captureTake();
                return;
            }
            if (type == "sourceAudio" && message["name"].toString().startsWith ("DAW capture 1"))
            {
                std::cerr << "capture reported: " << message["name"].toString() << " · " << (double) message["bpm"] << " BPM" << std::endl;
                return;
            }
            if (firstTypes.size() >= 3)
                return;
            if (firstTypes.isEmpty() && editor->browser != nullptr)
                // Errors of the page from here on go to the failure report.
                editor->browser->evaluateJavascript (
                    "(() => { const send = (body) => setTimeout(() => window.__JUCE__.backend.emitEvent('ksToNative', { type: 'pageError', body: String(body) }), 0);"
                    " window.addEventListener('error', (e) => send(e.message + ' @' + e.filename + ':' + e.lineno));"
                    " window.addEventListener('unhandledrejection', (e) => send('rejection ' + e.reason));"
                    " const err = console.error.bind(console); console.error = (...a) => { send(a.map(String).join(' ')); err(...a); }; })()");
            firstTypes.add (type);
            if (firstTypes.size() < 3)
                return;
            seenMessage = true;
            for (int i = 0; i <= 100; ++i)
                juce::Timer::callAfterDelay (i * 2000 + 1, [this]
                {
                    if (editor != nullptr && editor->browser != nullptr && ! captureReported)
                    {
                        editor->browser->evaluateJavascript (
                            "setTimeout(() => window.__JUCE__.backend.emitEvent('ksToNative', { type: 'stateProbe', body:"
                            " document.querySelector('[data-testid=\"shell-status\"]').textContent + ' / load '"
                            " + document.querySelector('[data-testid=\"extractor-view\"]').dataset.loadId"
                            " + ' / bar ' + (document.querySelector('[data-testid=\"loop-length-bar\"]')"
                            "   ? Array.from(document.querySelectorAll('[data-testid=\"loop-length-bar\"] button')).map(b => (b.disabled ? '-' : '+') + b.textContent).join(' ')"
                            "     + ' | ' + document.querySelector('[data-testid=\"loop-readout\"]').textContent"
                            "   : 'none') }), 0)");
                    }
                });
        };

        // What the page is told about captures, for the failure report.
        editor->onEmitToPage = [] (const juce::Identifier& name, const juce::var& payload)
        {
            static int lastId = -1;
            if (name.toString() == "ksFromNative" && (int) payload["captureId"] != lastId)
            {
                lastId = (int) payload["captureId"];
                std::cerr << "status: captureId " << lastId << ", " << (double) payload["seconds"] << " s" << std::endl;
            }
        };

        window = std::make_unique<juce::DocumentWindow> ("Kestrin", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);

        juce::Timer::callAfterDelay (60000, [this]
        {
            if (! seenMessage)
            {
                std::cout << "no message from the page" << std::endl;
                setApplicationReturnValue (1);
                quit();
            }
        });
        startMs = juce::Time::getMillisecondCounter();
        juce::Timer::callAfterDelay (240000, [this]
        {
            if (! captureReported)
            {
                std::cout << "capture not loaded" << std::endl;
                setApplicationReturnValue (1);
                quit();
            }
        });
    }

    // Records the take through processBlock as a host would, here on the
    // message thread. The editor's 100 ms timer must see the capture running
    // and then ended to announce capture 1, so the steps are spread in time.
    void captureTake()
    {
        if (captureStarted)
            return;
        captureStarted = true;
        processor->prepareToPlay (takeRate, takeBlock);
        processor->startCapture();
        juce::Timer::callAfterDelay (300, [this]
        {
            const auto take = drumTake (takeRate, 8.03, 120.0);
            juce::AudioBuffer<float> io (2, takeBlock);
            juce::MidiBuffer midi;
            for (int pos = 0; pos < take.getNumSamples(); pos += takeBlock)
            {
                const int n = juce::jmin (takeBlock, take.getNumSamples() - pos);
                io.setSize (2, n, false, false, true);
                for (int c = 0; c < 2; ++c)
                    io.copyFrom (c, 0, take, c, pos, n);
                processor->processBlock (io, midi);
            }
            std::cerr << "captured " << processor->getCapturedSeconds() << " s" << std::endl;
            juce::Timer::callAfterDelay (300, [this] { processor->stopCapture(); });
        });
    }

    static constexpr double takeRate = 48000.0;
    static constexpr int takeBlock = 512;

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
    bool seenMessage = false;
    bool captureStarted = false;
    bool starterLoaded = false;
    juce::uint32 startMs = 0;
    bool captureReported = false;
    juce::StringArray firstTypes;
};

// Inside the plug-in's code base the macro only defines the factory; the
// standalone wrapper normally supplies main, so this program brings its own.
START_JUCE_APPLICATION (CaptureFlowCheck)
JUCE_MAIN_FUNCTION_DEFINITION
