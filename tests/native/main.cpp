#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // No test needs a display, and none may use one it did not start: without
    // this, JUCE opens ":0" when DISPLAY is unset, which can be someone else's
    // X server (and a test fails when that goes away). A socket path that
    // cannot exist makes every display connection fail at once, with no
    // network look-up.
    setenv ("DISPLAY", "/nonexistent/kestrin-tests-run-without-a-display:0", 1);

    ::testing::InitGoogleTest (&argc, argv);
    // JUCE's message manager and singletons, as a host would have them.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
