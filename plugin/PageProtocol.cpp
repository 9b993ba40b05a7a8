#include "KestrinEditor.h"
#include "KestrinProcessor.h"

// The page protocol: dispatcher of page messages and the status push.

void KestrinEditor::handleNativeMessage (const juce::var&)
{
}

void KestrinEditor::pushStatus()
{
}
