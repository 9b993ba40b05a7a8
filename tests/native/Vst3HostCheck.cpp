// A minimal headless VST3 host: loads the built module the way a DAW does and
// checks what the host sees. Prints one line per check and
// "N passed, N failed" at the end; exits non-zero on any failure.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
int passed = 0, failed = 0;

void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    (ok ? passed : failed)++;
}

// A state call that does not return is a frozen host: the check ends the run
// instead of waiting with it.
void withinSeconds (int seconds, const juce::String& what, const std::function<void()>& call)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (m);
        if (! cv.wait_for (lock, std::chrono::seconds (seconds), [&] { return done; }))
        {
            std::cout << "FAIL " << what << " did not return within " << seconds << " s" << std::endl;
            std::_Exit (1);
        }
    });
    call();
    {
        const std::lock_guard<std::mutex> lock (m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
}

// What the plug-in's VST3 wrapper stores for the host: the plug-in's own tree,
// then its trailer (an int64 zero, a private tree, that tree's int64 size and
// the text below).
const char* const trailerMark = "JUCEPrivateData";
constexpr size_t markSize = 15;

juce::MemoryBlock ownTree (const juce::String& name)
{
    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("version", 2, nullptr);
    tree.setProperty ("uiState", "{\"from\":\"" + name + "\"}", nullptr);
    tree.setProperty ("srcName", name, nullptr);
    tree.setProperty ("srcBpm", 96.0, nullptr);
    tree.setProperty ("srcDemo", false, nullptr);
    tree.setProperty ("srcWav", juce::var (juce::MemoryBlock (name.toRawUTF8(), name.getNumBytesAsUTF8())), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock privateTree()
{
    juce::ValueTree tree (trailerMark);
    tree.setProperty ("Bypass", false, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock wrapperChunk (const juce::MemoryBlock& own, const juce::MemoryBlock& privateData, juce::int64 declaredSize)
{
    juce::MemoryOutputStream out;
    out << own;
    out.writeInt64 (0);
    out << privateData;
    out.writeInt64 (declaredSize);
    out.write (trailerMark, markSize);
    return out.getMemoryBlock();
}

juce::MemoryBlock wrapperChunk (const juce::MemoryBlock& own, const juce::MemoryBlock& privateData)
{
    return wrapperChunk (own, privateData, (juce::int64) privateData.getSize());
}

// The host side: JUCE's VST3 host keeps the component's chunk as base64 in its own XML.
void setComponentChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock componentChunk (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob, chunk;
    plugin.getStateInformation (blob);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}

// The loop name of the plug-in's own tree, read from its chunk; empty when none.
juce::String savedName (juce::AudioPluginInstance& plugin)
{
    const auto chunk = componentChunk (plugin);
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()).getProperty ("srcName").toString();
}

void putInt64 (juce::MemoryBlock& block, size_t offset, juce::uint64 value)
{
    value = juce::ByteOrder::swapIfBigEndian (value);
    block.copyFrom (&value, (int) offset, sizeof (value));
}

// The private tree with its first property count (after the type) replaced.
juce::MemoryBlock privateTreeWithCount (const juce::MemoryBlock& counted)
{
    juce::MemoryOutputStream out;
    out.write (trailerMark, markSize + 1);
    out << counted;
    return out.getMemoryBlock();
}

juce::MemoryBlock compressedInt (int value)
{
    juce::MemoryOutputStream out;
    out.writeCompressedInt (value);
    return out.getMemoryBlock();
}

juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryOutputStream out;
    for (const auto& p : parts)
        out << p;
    return out.getMemoryBlock();
}

void damagedChunks (juce::AudioPluginInstance& plugin)
{
    const auto before = ownTree ("before"), after = ownTree ("after");
    const auto good = privateTree();
    const auto intact = wrapperChunk (after, good);
    const auto sizeAt = intact.getSize() - markSize - sizeof (juce::int64);
    const juce::MemoryBlock bypassProperty = concat ({ juce::MemoryBlock ("Bypass", 7), compressedInt (1), juce::MemoryBlock ("\x03", 1) });
    const juce::MemoryBlock noChildren = compressedInt (0);

    const auto withSize = [&] (juce::uint64 size)
    {
        auto chunk = intact;
        putInt64 (chunk, sizeAt, size);
        return chunk;
    };
    const auto withPrivate = [&] (const juce::MemoryBlock& privateData) { return wrapperChunk (after, privateData); };
    const auto cutBy = [&] (size_t n) { return juce::MemoryBlock (intact.getData(), intact.getSize() - n); };
    // An array nested far deeper than any tree the wrapper writes.
    const auto deepArray = [&]
    {
        juce::MemoryOutputStream out;
        out.write (trailerMark, markSize + 1);
        out.writeCompressedInt (1);
        out.write ("Bypass", 7);
        for (int i = 0; i < 100000; ++i)
        {
            out.writeCompressedInt (0x7fffffff);
            out.writeByte (7);
            out.writeCompressedInt (1);
        }
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
        bool restored; // true: the plug-in takes the new state; false: its state stays as it was
    };

    const Case cases[] = {
        { "an intact chunk", intact, true },
        { "trailer size 0x7fffffff", withSize (0x7fffffff), false },
        { "trailer size made by two random bytes", withSize (936748722493063197ull), false },
        { "trailer size -1", withSize (~0ull), false },
        { "trailer size one byte more than present", withSize (sizeAt - sizeof (juce::int64) + 1), false },
        { "trailer size leaving no room for its leading zero", withSize (sizeAt), false },
        { "trailer size 0 with the private tree left in place", withSize (0), true },
        { "private tree property count 0x7fffffff", withPrivate (privateTreeWithCount (concat ({ compressedInt (0x7fffffff), bypassProperty, noChildren }))), false },
        { "private tree child count 0x7fffffff", withPrivate (privateTreeWithCount (concat ({ compressedInt (1), bypassProperty, compressedInt (0x7fffffff) }))), false },
        { "private tree value size 0x7fffffff", withPrivate (privateTreeWithCount (concat ({ compressedInt (1), juce::MemoryBlock ("Bypass", 7), compressedInt (0x7fffffff), juce::MemoryBlock ("\x08", 1) }))), false },
        { "private tree nested 100000 arrays deep", withPrivate (deepArray()), false },
        { "private tree type without its end", withPrivate (juce::MemoryBlock (trailerMark, markSize)), false },
        { "private tree with a negative property count", withPrivate (privateTreeWithCount (concat ({ compressedInt (-3), noChildren }))), true },
        { "private tree cut in the middle", withPrivate (juce::MemoryBlock (good.getData(), good.getSize() / 2)), false },
        { "only the trailer", wrapperChunk ({}, good), false },
        { "the mark alone after a size of 0", concat ({ juce::MemoryBlock (8, true), juce::MemoryBlock (trailerMark, markSize) }), false },
        // Without the whole mark the wrapper sees no trailer and hands every byte
        // to the plug-in, whose tree reader stops at the end of its own tree.
        { "chunk cut by one byte", cutBy (1), true },
        { "chunk cut by the whole mark", cutBy (markSize), true },
        { "chunk cut inside the trailer size", cutBy (markSize + 3), true },
    };

    for (const auto& c : cases)
    {
        setComponentChunk (plugin, wrapperChunk (before, good));
        withinSeconds (20, juce::String ("restoring a chunk with ") + c.what, [&] { setComponentChunk (plugin, c.chunk); });
        const auto name = savedName (plugin);
        check (name == (c.restored ? "after" : "before"),
               juce::String ("a chunk with ") + c.what + (c.restored ? " is restored" : " leaves the state as it was")
                   + " (" + name + ")");
    }

    // Damage the trailer at random: whatever the bytes, the state is one of the two and the call returns.
    juce::Random random (22);
    const auto trailerStart = after.getSize();
    int unexpected = 0;
    for (int n = 0; n < 400; ++n)
    {
        auto chunk = intact;
        auto* bytes = static_cast<juce::uint8*> (chunk.getData());
        for (int k = 1 + random.nextInt (3); --k >= 0;)
            bytes[trailerStart + (size_t) random.nextInt ((int) (chunk.getSize() - trailerStart))] = (juce::uint8) random.nextInt (256);
        setComponentChunk (plugin, wrapperChunk (before, good));
        withinSeconds (20, "restoring a chunk with random trailer damage", [&] { setComponentChunk (plugin, chunk); });
        const auto name = savedName (plugin);
        unexpected += (name != "before" && name != "after") ? 1 : 0;
    }
    check (unexpected == 0, "400 chunks with random trailer damage each restore or leave the state, without a crash or a wait");
}

// The editor, opened and closed as hosts do (needs a display). Each open
// builds a web view, whose child process starts GTK and WebKit.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// A mono 16-bit drum loop of our own at 120 BPM: kick on 1 and 3, snare on 2
// and 4, hats on the eighths.
juce::MemoryBlock drumLoopWav (double seconds)
{
    constexpr double rate = 44100.0;
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> take (1, frames);
    take.clear();
    juce::Random noise (7);
    const auto hit = [&] (double at, int kind, float level)
    {
        const int start = (int) (at * rate);
        const int length = (int) (rate * (kind == 0 ? 0.3 : kind == 1 ? 0.18 : 0.05));
        for (int i = 0; i < length && start + i < frames; ++i)
        {
            const double t = i / rate;
            const double v = kind == 0 ? std::sin (juce::MathConstants<double>::twoPi * (50.0 + 100.0 * std::exp (-t * 30.0)) * t) * std::exp (-t * 12.0)
                           : kind == 1 ? (0.6 * (noise.nextFloat() * 2.0 - 1.0) + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 190.0 * t)) * std::exp (-t * 20.0)
                                       : 0.3 * (noise.nextFloat() * 2.0 - 1.0) * std::exp (-t * 80.0);
            take.addSample (0, start + i, level * 0.6f * (float) v);
        }
    };
    for (int beat = 0; beat * 0.5 < seconds; ++beat)
    {
        hit (beat * 0.5, beat % 2 == 0 ? 0 : 1, 1.0f);
        hit (beat * 0.5, 2, 1.0f);
        hit (beat * 0.5 + 0.25, 2, 0.6f);
    }
    juce::MemoryBlock wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (wav, false), rate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (take, 0, frames);
    }
    return wav;
}

juce::MemoryBlock sessionTree (const juce::String& name, const juce::String& uiState, const juce::MemoryBlock& wav)
{
    juce::ValueTree tree ("Kestrin");
    tree.setProperty ("version", 2, nullptr);
    tree.setProperty ("uiState", uiState, nullptr);
    tree.setProperty ("srcName", name, nullptr);
    tree.setProperty ("srcBpm", 120.0, nullptr);
    tree.setProperty ("srcDemo", false, nullptr);
    tree.setProperty ("srcWav", juce::var (wav), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

void editorChecks (juce::AudioPluginInstance& plugin)
{
    // A host with a plain main() has no X error handler; Xlib's default one
    // ends the process on the window manager query, as DAWs know.
    XSetErrorHandler (ignoreXError);

    const auto openFor = [&] (int lifeMs)
    {
        auto* editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            return false;
        {
            juce::DocumentWindow window ("Kestrin", juce::Colours::black, 0, true);
            window.setContentNonOwned (editor, true);
            window.setVisible (true);
            if (lifeMs > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (lifeMs);
            window.clearContentComponent();
        }
        plugin.editorBeingDeleted (editor);
        delete editor;
        return true;
    };

    // Some hosts make an editor only to ask its size and delete it at once,
    // while the web view's child is still starting.
    bool made = true;
    withinSeconds (20, "deleting editors at once", [&] { for (int i = 0; i < 3; ++i) made = openFor (0) && made; });
    check (made, "three editors made and deleted at once, none holding the host");

    withinSeconds (20, "an editor open for 2 s", [&] { made = openFor (2000); });
    check (made, "an editor open for 2 s closes without holding the host");

    // A window closed at any moment of its page's start leaves the session's
    // loop and edits as they were: the page is restored from them, and what it
    // reports before it has them back (its defaults, a starter) never counts.
    const juce::String edits = R"({"layered":false,"bpmOverride":97})";
    const auto lifetimes = [&] (const juce::String& name, double seconds, std::initializer_list<int> lifeMs)
    {
        const auto wav = drumLoopWav (seconds);
        setComponentChunk (plugin, wrapperChunk (sessionTree (name, edits, wav), privateTree()));
        for (const int ms : lifeMs)
        {
            withinSeconds (30, "an editor open for " + juce::String (ms) + " ms", [&] { made = openFor (ms); });
            const auto chunk = componentChunk (plugin);
            const auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
            const auto uiText = tree["uiState"].toString();
            const auto ui = juce::JSON::parse (uiText);
            const auto* savedWav = tree["srcWav"].getBinaryData();
            const bool kept = made && tree["srcName"].toString() == name && savedWav != nullptr && *savedWav == wav
                           && ui.getProperty ("layered", true).equals (false) && (double) ui.getProperty ("bpmOverride", 0.0) == 97.0;
            check (kept, name + " (" + juce::String (wav.getSize() / 1024) + " KiB): an editor deleted after " + juce::String (ms)
                             + " ms leaves its loop and edits (" + (uiText == edits ? "untouched" : "restored by the page") + ": "
                             + tree["srcName"].toString() + ", " + uiText.substring (0, 80) + ")");
        }
    };
    // The first window after the session was loaded, then later ones, once a
    // page has had the session back and reported it.
    lifetimes ("Short take", 8.0, { 1200, 10000, 100, 400, 800, 1200, 1400, 1700, 2000, 3000, 4000 });
    lifetimes ("Long take", 330.0, { 20000, 2000, 6000, 8000 });

    // A web view whose child cannot start (here: no display for it) leaves
    // the editor up and empty; its status pushes must not end the host.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    setenv ("DISPLAY", ":250", 1);
    withinSeconds (20, "an editor without its web view", [&] { made = openFor (2000); });
    setenv ("DISPLAY", display.toRawUTF8(), 1);
    check (made, "an editor whose web view cannot start stays up for 2 s and closes");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: Vst3HostCheck <path to Kestrin.vst3> [--editor]" << std::endl;
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    // The bundle folder, with any ".." in the given path resolved.
    const juce::String path = juce::File (juce::File (juce::String::fromUTF8 (argv[1])).getFullPathName()).getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    check (types.size() == 1, "the module offers one plug-in");
    if (types.isEmpty())
    {
        std::cout << passed << " passed, " << failed << " failed" << std::endl;
        return 1;
    }
    const auto& desc = *types[0];
    check (desc.name == "Kestrin", "name is Kestrin (" + desc.name + ")");
    check (desc.manufacturerName == "Ostwen", "vendor is Ostwen (" + desc.manufacturerName + ")");
    check (desc.version == "0.1.0", "version is 0.1.0 (" + desc.version + ")");
    check (desc.category == "Fx|Analyzer|Tools", "sub-categories (" + desc.category + ")");
    check (! desc.isInstrument, "not an instrument");

    juce::String error;
    auto instance = format.createInstanceFromDescription (desc, 48000.0, 256, error);
    check (instance != nullptr, "instance created " + error);
    if (instance == nullptr)
    {
        std::cout << passed << " passed, " << failed << " failed" << std::endl;
        return 1;
    }

    check (instance->getTotalNumInputChannels() == 2, "stereo input bus");
    check (instance->getTotalNumOutputChannels() == 2, "stereo output bus");
    check (! instance->acceptsMidi() && ! instance->producesMidi(), "no MIDI in or out");
    check (instance->getTailLengthSeconds() == 0.0, "tail 0");

    instance->setRateAndBufferSizeDetails (48000.0, 256);
    instance->prepareToPlay (48000.0, 256);

    juce::Random random (1234);
    juce::AudioBuffer<float> block (2, 256), expected (2, 256);
    juce::MidiBuffer midi;
    bool unchanged = true;
    for (int n = 0; n < 50; ++n)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                block.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);
        expected.makeCopyOf (block);
        instance->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                unchanged = unchanged && block.getSample (c, s) == expected.getSample (c, s);
    }
    check (unchanged, "audio passes through unchanged over 50 blocks");
    check (midi.isEmpty(), "no MIDI produced");

    // A state set through the wrapper comes back whole, byte for byte.
    const auto own = ownTree ("round trip");
    setComponentChunk (*instance, wrapperChunk (own, privateTree()));
    const auto back = componentChunk (*instance);
    check (back.getSize() > own.getSize() && std::memcmp (back.getData(), own.getData(), own.getSize()) == 0,
           "a state restored through the wrapper is saved again unchanged");

    damagedChunks (*instance);

    // With "--editor" (and a display): the editor's open and close paths.
    if (argc > 2 && juce::String (argv[2]) == "--editor")
        editorChecks (*instance);

    instance->releaseResources();
    instance.reset();

    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}
