#include "KestrinEditor.h"
#include "KestrinProcessor.h"

KestrinEditor::KestrinEditor (KestrinProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizeLimits (760, 560, 2400, 1800);
    setSize (1020, 810);
}

KestrinEditor::~KestrinEditor() = default;

void KestrinEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d0a07));
    g.setColour (juce::Colour (0xffede6da));
    g.setFont (24.0f);
    g.drawText ("Kestrin", getLocalBounds(), juce::Justification::centred);
}

void KestrinEditor::resized() {}
