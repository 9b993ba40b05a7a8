#include "KestrinProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

// The processor's frame: buses, preparation and the audio callback, which
// hands each block to capture (CaptureAndTempo.cpp) and to preview playback
// (PreviewPlayback.cpp). The saved session is in SavedSession.cpp.

KestrinProcessor::KestrinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The standalone's page runs in a child process that takes most of a
    // second to start: it starts now, beside the audio device's set-up and
    // the window's construction, and the editor's view takes it over.
    if (isStandalone() && juce::JUCEApplicationBase::isStandaloneApp())
        juce::WebBrowserComponent::startChildProcessEarly();
}

KestrinProcessor::~KestrinProcessor()
{
    // The editor closes the device before the processor goes; this only
    // guards against a device left open so its thread never outlives us.
    closePreviewDevice();
}

const juce::String KestrinProcessor::getName() const { return "Kestrin"; }

void KestrinProcessor::prepareToPlay (double sampleRate, int)
{
    hostSampleRate = sampleRate;
    prepareCapture (sampleRate);
}

void KestrinProcessor::releaseResources() {}

void KestrinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    readHostTempo();

    captureBlock (buffer);

    if (isStandalone())
        buffer.clear();

    lastProcessBlockMs = juce::Time::getMillisecondCounterHiRes();

    renderPreview (buffer, hostSampleRate);
}

double KestrinProcessor::getTailLengthSeconds() const { return 0.0; }
bool KestrinProcessor::acceptsMidi() const { return false; }
bool KestrinProcessor::producesMidi() const { return false; }
bool KestrinProcessor::hasEditor() const { return true; }
int KestrinProcessor::getNumPrograms() { return 1; }
int KestrinProcessor::getCurrentProgram() { return 0; }
void KestrinProcessor::setCurrentProgram (int) {}
const juce::String KestrinProcessor::getProgramName (int) { return {}; }
void KestrinProcessor::changeProgramName (int, const juce::String&) {}

bool KestrinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}
