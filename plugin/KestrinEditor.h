#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KestrinProcessor;

// The plug-in window. For now a plain window; the browser view comes with the
// page bridge.
class KestrinEditor : public juce::AudioProcessorEditor
{
public:
    explicit KestrinEditor (KestrinProcessor& processor);
    ~KestrinEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KestrinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrinEditor)
};
