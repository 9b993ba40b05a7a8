// The standalone application as its wrapper builds it (plug-in holder, audio
// device, the framework's standalone window with the editor inside), with an
// observer for the figures and screenshot scripts:
// - "started <epoch ms>": the wall clock when this process started;
// - "holder <ms>": the wrapper's plug-in holder (processor and audio device) is made;
// - "shown <ms>": the window with the editor (and its browser view) was made
//   visible, <ms> after this process started (the kernel's start time of it);
// - "ready <ms>": the page's "ready" message arrived, <ms> after the start;
// - "window <id>": the X window of the application's window, once shown;
// - "editor <n>": the observer is on the n-th editor (a new one comes with
//   "Reset to default state", which makes a new processor and editor);
// - "source <name>": the page reported a loaded loop ("sourceAudio").
// Commands, one per line on stdin, each answered by one line on stdout:
//   rect <script giving an element>  -> "rect <x> <y> <w> <h>" in screen pixels, or "rect none"
//                                       (an element out of sight is scrolled into view first)
//   text <script giving a value>     -> "text <value as text>"
//   size <w> <h>                     -> "size <w> <h>" once the editor has that size
//   reload                           -> "reload": the page starts again in the same view,
//                                       as the web view's own "Reload" does
//   state                            -> "state <json>": the processor's session now
//                                       ({"name", "bpm", "demo", "uiState"})
//   find <text>                      -> "find <x> <y> <w> <h>": where a native control shows on
//                                       screen, in any of the program's windows (the Options button,
//                                       a menu item, a file dialog's buttons; a label's text gives the
//                                       field it labels), or "find none"
//   quit                             -> saves the session and quits, as closing the window does
// The commands only observe and resize; clicks and typing come from outside
// (xdotool), as a user's would.
#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "CheckSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace
{
// Milliseconds since this process was started, from its start time in
// /proc/self/stat (clock ticks since boot) and the boot-time clock.
double msSinceProcessStart()
{
    std::ifstream statFile ("/proc/self/stat");
    std::string stat ((std::istreambuf_iterator<char> (statFile)), std::istreambuf_iterator<char>());
    const auto afterName = stat.rfind (')');
    if (afterName == std::string::npos)
        return -1.0;
    std::istringstream fields (stat.substr (afterName + 2));
    std::string field;
    // Field 22 of the line; the state is field 3, the first after the name.
    for (int i = 3; i < 22 && fields >> field; ++i) {}
    unsigned long long startTicks = 0;
    if (! (fields >> startTicks))
        return -1.0;
    timespec now {};
    clock_gettime (CLOCK_BOOTTIME, &now);
    const double nowMs = (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    return nowMs - (double) startTicks * 1000.0 / (double) sysconf (_SC_CLK_TCK);
}

void say (const juce::String& line)
{
    std::cout << line << std::endl;
}

// Reads command lines from stdin off the message thread and hands each to it.
class CommandReader : private juce::Thread
{
public:
    explicit CommandReader (std::function<void (juce::String)> handler)
        : juce::Thread ("CommandReader"), onCommand (std::move (handler))
    {
        startThread();
    }

    ~CommandReader() override { stopThread (2000); }

private:
    void run() override
    {
        std::string pending;
        char chunk[4096];
        while (! threadShouldExit())
        {
            pollfd in { 0, POLLIN, 0 };
            if (poll (&in, 1, 100) <= 0)
                continue;
            const auto got = read (0, chunk, sizeof (chunk));
            if (got <= 0)
                return; // end of input: no more commands
            pending.append (chunk, (size_t) got);
            for (auto nl = pending.find ('\n'); nl != std::string::npos; nl = pending.find ('\n'))
            {
                juce::String line (juce::CharPointer_UTF8 (pending.substr (0, nl).c_str()));
                pending.erase (0, nl + 1);
                juce::MessageManager::callAsync ([this, line] { onCommand (line); });
            }
        }
    }

    std::function<void (juce::String)> onCommand;
};
} // namespace

class AppWindowCheck : public juce::JUCEApplication
{
public:
    AppWindowCheck()
    {
        // The same settings file as the application's own.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        ignoreXErrors();
        // The wall clock at the process's start, to place the page's own times.
        say ("started " + juce::String ((juce::int64) std::llround ((double) juce::Time::currentTimeMillis() - msSinceProcessStart())));

        auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String{},
                                                                      nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>{}, false);
        say ("holder " + juce::String (msSinceProcessStart(), 1));
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
        say ("shown " + juce::String (msSinceProcessStart(), 1));

        if (! observeCurrentEditor())
        {
            say ("no editor");
            setApplicationReturnValue (2);
            quit();
            return;
        }
        // "Reset to default state" deletes the processor and its editor and
        // makes new ones: the observer moves to the new editor before its page
        // can send anything.
        editorWatch = std::make_unique<EditorWatch> (*this);

        juce::Timer::callAfterDelay (100, [this]
        {
            if (window != nullptr)
                say ("window " + juce::String ((juce::pointer_sized_uint) window->getWindowHandle()));
        });

        commands = std::make_unique<CommandReader> ([this] (juce::String line) { run (line); });
    }

    void shutdown() override
    {
        commands.reset();
        editorWatch.reset();
        editor = nullptr;
        window.reset();
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        quit();
    }

private:
    struct EditorWatch : private juce::Timer
    {
        explicit EditorWatch (AppWindowCheck& o) : owner (o) { startTimer (10); }
        ~EditorWatch() override { stopTimer(); }
        void timerCallback() override { owner.observeCurrentEditor(); }
        AppWindowCheck& owner;
    };

    KestrinEditor* currentEditor() const
    {
        auto* processor = window != nullptr ? window->getAudioProcessor() : nullptr;
        return processor != nullptr ? dynamic_cast<KestrinEditor*> (processor->getActiveEditor()) : nullptr;
    }

    // Puts the observer on the window's editor when it is not there yet; false
    // when there is no editor.
    bool observeCurrentEditor()
    {
        auto* current = currentEditor();
        if (current == nullptr)
        {
            editor = nullptr;
            return false;
        }
        if (current == editor.getComponent())
            return true;
        editor = current;
        say ("editor " + juce::String (++editorsSeen));
        current->onPageMessage = [this] (const juce::var& message)
        {
            const auto type = message["type"].toString();
            if (type == "probe")
            {
                answer (message["body"].toString());
                return;
            }
            if (type == "ready")
                say ("ready " + juce::String (msSinceProcessStart(), 1));
            // Sent once a loop is in place: the drivers see what loaded, and in which order.
            else if (type == "sourceAudio")
                say ("source " + message["name"].toString());
        };
        return true;
    }

    void run (const juce::String& line)
    {
        const auto verb = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
        if (verb == "quit")
        {
            systemRequestedQuit();
            return;
        }
        if (verb == "state")
        {
            auto* processor = window != nullptr ? dynamic_cast<KestrinProcessor*> (window->getAudioProcessor()) : nullptr;
            if (processor == nullptr)
            {
                say ("state none");
                return;
            }
            const auto info = processor->getSourceInfo();
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", info.name);
            object->setProperty ("bpm", info.bpm);
            object->setProperty ("demo", info.demo);
            object->setProperty ("uiState", info.uiState);
            say ("state " + juce::JSON::toString (juce::var (object), true));
            return;
        }

        if (verb == "find")
        {
            auto& desktop = juce::Desktop::getInstance();
            // Front to back: a dialog or menu before the window below it.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* found = findShowing (*desktop.getComponent (i), rest))
                {
                    const auto r = found->getScreenBounds();
                    say ("find " + juce::String (r.getX()) + " " + juce::String (r.getY()) + " "
                         + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()));
                    return;
                }
            say ("find none");
            return;
        }

        observeCurrentEditor();
        if (editor == nullptr || editor->browser == nullptr)
            return;

        if (verb == "reload")
        {
            editor->browser->refresh();
            say ("reload");
            return;
        }

        if (verb == "size")
        {
            const auto parts = juce::StringArray::fromTokens (rest, " ", "");
            editor->setSize (parts[0].getIntValue(), parts[1].getIntValue());
            say ("size " + juce::String (editor->getWidth()) + " " + juce::String (editor->getHeight()));
            return;
        }

        const auto emit = juce::String ("((body) => window.__JUCE__.backend.emitEvent('ksToNative', { type: 'probe', body: String(body) }))");
        if (verb == "rect")
            editor->browser->evaluateJavascript (
                emit + "((() => { try { const el = (" + rest + "); if (!el) return 'rect none';"
                // An element out of sight is scrolled to first, as a user would.
                " let r = el.getBoundingClientRect();"
                " if (r.top < 0 || r.bottom > innerHeight) { el.scrollIntoView({ block: 'center' }); r = el.getBoundingClientRect(); }"
                " return `rect ${r.left} ${r.top} ${r.width} ${r.height}`; }"
                " catch (e) { return 'rect none'; } })())");
        else if (verb == "text")
            editor->browser->evaluateJavascript (
                emit + "('text ' + (() => { try { return (" + rest + "); } catch (e) { return 'error ' + e; } })())");
    }

    // The first showing control with that text: a button's text, a label's
    // (giving the control it is attached to) or the title users of assistive
    // technology hear (menu items).
    static juce::Component* findShowing (juce::Component& c, const juce::String& text)
    {
        if (! c.isShowing())
            return nullptr;
        if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->getButtonText() == text)
            return &c;
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText() == text)
            return label->getAttachedComponent() != nullptr ? label->getAttachedComponent() : &c;
        if (dynamic_cast<juce::WebBrowserComponent*> (&c) != nullptr)
            return nullptr; // the page answers for itself ("rect")
        if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = findShowing (*child, text))
                return found;
        return nullptr;
    }

    // Page rectangles become screen rectangles of the browser view.
    void answer (const juce::String& body)
    {
        if (! body.startsWith ("rect ") || body == "rect none" || editor == nullptr || editor->browser == nullptr)
        {
            say (body);
            return;
        }
        const auto parts = juce::StringArray::fromTokens (body.substring (5), " ", "");
        const auto origin = editor->browser->getScreenPosition();
        say ("rect " + juce::String (juce::roundToInt (origin.x + parts[0].getDoubleValue())) + " "
             + juce::String (juce::roundToInt (origin.y + parts[1].getDoubleValue())) + " "
             + juce::String (juce::roundToInt (parts[2].getDoubleValue())) + " "
             + juce::String (juce::roundToInt (parts[3].getDoubleValue())));
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    juce::Component::SafePointer<KestrinEditor> editor; // owned by the window's content
    int editorsSeen = 0;
    std::unique_ptr<EditorWatch> editorWatch;
    std::unique_ptr<CommandReader> commands;
};

// Inside the plug-in's code base the macro only defines the factory; the
// standalone wrapper normally supplies main, so this program brings its own.
START_JUCE_APPLICATION (AppWindowCheck)
JUCE_MAIN_FUNCTION_DEFINITION
