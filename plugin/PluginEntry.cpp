#include "KestrinEditor.h"
#include "KestrinProcessor.h"

// Where the wrappers create the processor and the processor its window.

juce::AudioProcessorEditor* KestrinProcessor::createEditor() { return new KestrinEditor (*this); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrinProcessor();
}
