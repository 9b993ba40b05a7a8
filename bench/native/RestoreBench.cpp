// Restoring a long session: a 10-minute stereo 44.1 kHz loop (the largest
// source a dropped file gives) saved with the session, then brought back the
// two ways a session comes back: the host hands the saved bytes to
// setStateInformation, and the standalone wrapper first reads its settings
// file and decodes the base64 block stored there. Then the window opens: the
// editor is built, answers the page's "ready" and serves "restore.wav".
// Every figure is message-thread time.

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "WavHelpers.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Times one call of body on the calling thread with the steady clock, in milliseconds; every
// figure below comes from it, so each is time spent on the message thread alone.
double ms (const std::function<void()>& body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}

// Takes the vector by value so sorting leaves the caller's samples alone; for an even count it
// returns the upper middle (of 4 runs, the third smallest), and it needs at least one value, which
// runs being at least 1 ensures.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Marks the next processor as a VST3 plug-in, as a host would load it, then resets the type so
// later constructions are not tagged too.
std::unique_ptr<KestrinProcessor> makePluginProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<KestrinProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Builds a page message as a juce::var holding a DynamicObject, the form handleNativeMessage is
// given below.
juce::var message (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : fields)
        o->setProperty (k, v);
    return juce::var (o);
}

void row (const char* what, double value, const char* floor)
{
    std::printf ("%-52s %9.1f ms   %s\n", what, value, floor);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The first argument sets the run count, at least 1 even for 0 or text that is not a number
    // (atoi gives 0); with no argument, 5.
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    constexpr double rate = 44100.0;
    // 600 s at 44.1 kHz: 26,460,000 frames per channel.
    const int frames = (int) (600.0 * rate);

    std::vector<std::vector<float>> take (2, std::vector<float> ((size_t) frames));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            take[(size_t) c][(size_t) i] = 0.5f * std::sin (0.01f * (float) i + (float) c) * (float) ((i / 5000) % 2);
    const auto wavBytes = buildPcm16Wav (take, rate);
    // Frees the float copy (about 212 MB for both channels) once the WAV bytes exist, so it does
    // not sit in memory while restores are timed.
    take.clear();

    juce::MemoryBlock blob;
    {
        // The source processor lives only in this block, so the saved blob is all that carries the
        // session into the runs.
        auto source = makePluginProcessor();
        juce::MemoryBlock wav (wavBytes.data(), wavBytes.size());
        source->setSourceUiState (R"({"sensitivity":0.5,"gridDiv":16})");
        source->setSourceAudio ("Ten minutes", 96.0, false, wav);
        source->getStateInformation (blob);
    }

    // The standalone wrapper's settings file, as it writes it.
    const auto folder = juce::File::createTempFile ("restore-bench");
    // The temp file path is used as a folder: createTempFile only picks an unused name, and this
    // makes it a directory.
    folder.createDirectory();
    juce::PropertiesFile::Options options;
    options.applicationName = "Kestrin";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    {
        juce::PropertiesFile settings (folder.getChildFile ("Kestrin.settings"), options);
        // The state goes in base64 under "filterState", the key the timed loop reads back.
        settings.setValue ("filterState", blob.toBase64Encoding());
        settings.saveIfNeeded();
    }

    std::printf ("10-minute stereo 44.1 kHz source: %zu WAV bytes, saved state %zu bytes; median of %d runs\n",
                 wavBytes.size(), blob.getSize(), runs);

    std::vector<double> setState, standalone, readSettings, decodeBlock, editorBuild, ready, restoreWav;
    for (int r = 0; r < runs; ++r)
    {
        auto processor = makePluginProcessor();
        // Each run restores into a fresh processor, so no state left by an earlier run is restored
        // over.
        setState.push_back (ms ([&] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); }));

        // The wrapper's steps: read the settings file, decode its block, hand it over.
        auto other = makePluginProcessor();
        std::unique_ptr<juce::PropertiesFile> settings;
        juce::MemoryBlock decoded;
        // The wrapper's three steps are timed apart so its total can be split; t3 is only kept
        // inside that total.
        const double t1 = ms ([&] { settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Kestrin.settings"), options); });
        const double t2 = ms ([&] { decoded.fromBase64Encoding (settings->getValue ("filterState")); });
        const double t3 = ms ([&] { other->setStateInformation (decoded.getData(), (int) decoded.getSize()); });
        readSettings.push_back (t1);
        decodeBlock.push_back (t2);
        standalone.push_back (t1 + t2 + t3);
        // Drops the second restored session before the editor is timed, so only one copy stays in
        // memory.
        other.reset();

        std::unique_ptr<KestrinEditor> editor;
        editorBuild.push_back (ms ([&] { editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none); }));
        int restores = 0;
        // Counts only "ksRestore" events sent to the page; the comparison adds as 0 or 1.
        editor->onEmitToPage = [&restores] (const juce::Identifier& id, const juce::var&) { restores += id.toString() == "ksRestore"; };
        ready.push_back (ms ([&] { editor->handleNativeMessage (message ({ { "type", "ready" } })); }));
        std::size_t served = 0;
        restoreWav.push_back (ms ([&] {
            if (auto resource = editor->serveResource ("restore.wav"))
                served = resource->data.size();
        }));
        // A good run sends exactly one ksRestore on "ready" and serves restore.wav with the saved
        // WAV's byte count; a mismatch is printed, but that run's times are still kept.
        if (restores != 1 || served != wavBytes.size())
            std::printf ("run %d: wrong restore (%d events, %zu bytes served)\n", r, restores, served);
    }
    folder.deleteRecursively();

    row ("setStateInformation (host)", median (setState), "target <= 1000 ms");
    row ("standalone: settings file, base64, setStateInformation", median (standalone), "target <= 1000 ms");
    row ("  of which reading the settings file", median (readSettings), "");
    row ("  of which decoding its base64 block", median (decodeBlock), "");
    row ("editor built (without its browser view)", median (editorBuild), "");
    row ("\"ready\" answered (status and ksRestore)", median (ready), "");
    row ("\"restore.wav\" served by the resource provider", median (restoreWav), "");
    // Adds three medians, which need not come from the same run.
    row ("editor open: built + ready + restore.wav", median (editorBuild) + median (ready) + median (restoreWav), "target <= 1000 ms");
    return 0;
}
