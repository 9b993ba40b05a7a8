#pragma once

#include "KestrinProcessor.h"

#include <memory>

// Builds a processor as the given wrapper would, so wrapperType (plug-in or
// standalone) is what the code under test sees.
template <typename Processor = KestrinProcessor>
std::unique_ptr<Processor> makeProcessor (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto p = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}
