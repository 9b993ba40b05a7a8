// A minimal headless VST3 host: loads the built module the way a DAW does and
// checks what the host sees. Prints one line per check and
// "N passed, N failed" at the end; exits non-zero on any failure.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
int passed = 0, failed = 0;

void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    (ok ? passed : failed)++;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: Vst3HostCheck <path to Kestrin.vst3>" << std::endl;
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

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    check (true, "state saved and restored without a crash");

    instance->releaseResources();
    instance.reset();

    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}
