// How long a new plug-in editor takes to paint in a host: loads the built
// VST3 module the way a DAW does, then opens and closes its editor again and
// again. Each open builds a new editor (and so a new web view and page), as
// JUCE's plug-in host does. For each open, from the host asking for the
// editor (createEditor, then the window that holds it is shown):
//   window   the host's window with the editor is shown (the host is free again);
//   dark     the editor's area shows the page's background colour (the view's first frame);
//   painted  the page has drawn its interface (its first frame with content);
//   loaded   the page shows the first starter loop analysed (its waveform fills the area);
// and how long closing the editor held the host.
// Times are read from the screen (XGetImage), as a user would see them. An
// audio thread calls processBlock meanwhile, as a DAW's does.
// Usage: KestrinEditorOpenBench <Kestrin.vst3> [opens]   (needs an X display)

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The page's background (#0d0a07) and how far a pixel may stray from it and
// still count as background.
constexpr int bgR = 0x0d, bgG = 0x0a, bgB = 0x07, tolerance = 10;

struct Look
{
    double dark = 0.0;    // share of sampled pixels that are the background colour
    double content = 0.0; // share that are clearly something else
};

// Samples the editor's web view area (every 4th pixel each way) on the screen.
Look lookAt (Display* display, juce::Rectangle<int> area)
{
    Look look;
    if (area.isEmpty())
        return look;
    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return look;
    int dark = 0, content = 0, total = 0;
    for (int y = 0; y < area.getHeight(); y += 4)
        for (int x = 0; x < area.getWidth(); x += 4)
        {
            const auto p = XGetPixel (image, x, y);
            const int r = (int) ((p >> 16) & 0xff), g = (int) ((p >> 8) & 0xff), b = (int) (p & 0xff);
            const int distance = std::max ({ std::abs (r - bgR), std::abs (g - bgG), std::abs (b - bgB) });
            ++total;
            if (distance <= tolerance)
                ++dark;
            else if (distance > 24)
                ++content;
        }
    XDestroyImage (image);
    look.dark = (double) dark / total;
    look.content = (double) content / total;
    return look;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

struct Open
{
    double window = -1.0, dark = -1.0, painted = -1.0, loaded = -1.0, close = -1.0;
};

double median (std::vector<double> v)
{
    v.erase (std::remove_if (v.begin(), v.end(), [] (double x) { return x < 0.0; }), v.end());
    if (v.empty())
        return -1.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

juce::String figure (double ms) { return ms < 0.0 ? juce::String ("none") : juce::String (ms, 1) + " ms"; }

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false) + " "
         + juce::File ("/proc/loadavg").loadFileAsString().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: KestrinEditorOpenBench <path to Kestrin.vst3> [opens]" << std::endl;
        return 2;
    }
    const int opens = argc > 2 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 5;

    // A host with a plain main() has no X error handler; Xlib's default one ends the process.
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "no X display" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String path = juce::File (juce::File (juce::String::fromUTF8 (argv[1])).getFullPathName()).getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    if (types.isEmpty())
    {
        std::cerr << "no plug-in in " << path << std::endl;
        return 1;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
    if (instance == nullptr)
    {
        std::cerr << "no instance: " << error << std::endl;
        return 1;
    }
    instance->prepareToPlay (48000.0, 256);

    // A host's audio thread runs on while the editor opens, as a DAW's does
    // with its transport stopped (the editor opens a device of its own only
    // when the host stops processing).
    std::atomic<bool> playing { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        while (playing)
        {
            block.clear();
            instance->processBlock (block, midi);
            next += std::chrono::microseconds (5333);
            std::this_thread::sleep_until (next);
        }
    });

    // KESTRIN_BENCH_TRACE=1 prints how the editor's area changes while it opens.
    const bool traceLooks = juce::SystemStats::getEnvironmentVariable ("KESTRIN_BENCH_TRACE", {}).isNotEmpty();
    auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    std::vector<Open> results;

    for (int n = 0; n < opens; ++n)
    {
        Open open;
        const auto asked = nowMs();
        auto* editor = instance->createEditorIfNeeded();
        if (editor == nullptr)
        {
            std::cerr << "the plug-in gave no editor" << std::endl;
            return 1;
        }
        auto window = std::make_unique<juce::DocumentWindow> ("Kestrin", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        open.window = nowMs() - asked;

        // The web view fills the editor above its bottom strip: look at its middle.
        const auto deadline = asked + 20000.0;
        double lastContent = 0.0;
        while (nowMs() < deadline && open.loaded < 0.0)
        {
            pump (5);
            const auto bounds = editor->getScreenBounds();
            const auto area = bounds.withTrimmedBottom (bounds.getHeight() / 4).reduced (bounds.getWidth() / 10, 10);
            const auto look = lookAt (display, area);
            if (open.dark < 0.0 && look.dark > 0.9)
                open.dark = nowMs() - asked;
            // The interface alone (header, controls, empty panels) is about 1.7 %
            // of the area; with the analysed loop's waveform about 8 %.
            if (open.painted < 0.0 && look.content > 0.01)
                open.painted = nowMs() - asked;
            if (look.content > 0.05)
                open.loaded = nowMs() - asked;
            if (traceLooks && std::abs (look.content - lastContent) > 0.002)
            {
                std::cout << "    " << juce::String (nowMs() - asked, 1) << " ms: dark " << juce::String (look.dark, 3)
                          << ", content " << juce::String (look.content, 3) << std::endl;
                lastContent = look.content;
            }
        }
        // A little more life, as a user's glance would give it, then close it.
        pump (300);
        const auto closing = nowMs();
        window->clearContentComponent();
        instance->editorBeingDeleted (editor);
        delete editor;
        window.reset();
        open.close = nowMs() - closing;
        pump (200);

        std::cout << "  open " << (n + 1) << ": window " << figure (open.window) << ", dark " << figure (open.dark)
                  << ", painted " << figure (open.painted) << ", loaded " << figure (open.loaded)
                  << "; closing held the host " << figure (open.close) << std::endl;
        results.push_back (open);
    }

    playing = false;
    audio.join();
    instance->releaseResources();
    instance.reset();

    const auto verdict = [] (double ms) { return ms < 0.0 ? "no figure: the page never painted" : (ms <= 1000.0 ? "met" : "NOT met"); };
    const auto summary = [&] (const char* what, double Open::* field)
    {
        std::vector<double> later;
        for (size_t i = 1; i < results.size(); ++i)
            later.push_back (results[i].*field);
        std::cout << "new editor " << what << ", first open:  " << figure (results[0].*field);
        if (! later.empty())
            std::cout << "; later opens (median of " << later.size() << "): " << figure (median (later));
        std::cout << std::endl;
        return later.empty() ? results[0].*field : median (later);
    };
    summary ("window shown", &Open::window);
    summary ("dark (view's first frame)", &Open::dark);
    const auto later = summary ("painted (page interface)", &Open::painted);
    summary ("loaded (starter analysed)", &Open::loaded);
    summary ("closing held the host", &Open::close);
    std::cout << "painted beside the floor: first open " << figure (results[0].painted) << " " << verdict (results[0].painted)
              << ", later opens " << figure (later) << " " << verdict (later) << "  (floor 1000 ms, load average " << loadAverage() << ")" << std::endl;

    XCloseDisplay (display);
    return 0;
}
