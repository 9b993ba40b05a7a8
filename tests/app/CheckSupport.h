// Shared by the app-window checks and the app benchmark.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <dlfcn.h>
#include <memory>

// A drum take of our own: kick on beats 1 and 3,
// snare on 2 and 4, closed hats on every eighth, the same in every bar.
inline juce::AudioBuffer<float> renderDrumTake (double rate, double seconds, double bpm)
{
    const int length = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> take (2, length);
    take.clear();
    juce::Random noise (7);
    const double beat = 60.0 / bpm;
    float hatPrev1 = 0.0f, hatPrev2 = 0.0f;
    auto add = [&] (double at, int kind)
    {
        const int start = (int) std::lround (at * rate);
        const int len = (int) (rate * (kind == 0 ? 0.3 : kind == 1 ? 0.18 : 0.05));
        for (int i = 0; i < len && start + i < length; ++i)
        {
            const double t = i / rate;
            float v = 0.0f;
            if (kind == 0)
                v = (float) (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 100.0 * std::exp (-t * 30.0)) * t) * std::exp (-t * 12.0));
            else if (kind == 1)
                v = (float) ((0.6 * (noise.nextFloat() * 2.0f - 1.0f) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * t)) * std::exp (-t * 20.0));
            else
            {
                // Twice-differenced noise: a hat's energy sits high, above the snare's.
                const float white = noise.nextFloat() * 2.0f - 1.0f;
                v = (float) (0.25 * (white - 2.0f * hatPrev1 + hatPrev2) * std::exp (-t * 80.0));
                hatPrev2 = hatPrev1;
                hatPrev1 = white;
            }
            for (int c = 0; c < 2; ++c)
                take.addSample (c, start + i, v);
        }
    };
    for (int b = 0; b * beat < seconds; ++b)
    {
        add (b * beat, (b % 2 == 0) ? 0 : 1);
        add (b * beat, 2);
        add ((b + 0.5) * beat, 2);
    }
    return take;
}

// Without a window manager JUCE's query for one raises an X error, and Xlib's
// default handler would end the program; hosts install their own.
inline void ignoreXErrors()
{
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

// Feeds a take through processBlock in host-sized blocks.
inline void feedInBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& take, int block)
{
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < take.getNumSamples(); pos += block)
    {
        const int n = juce::jmin (block, take.getNumSamples() - pos);
        io.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            io.copyFrom (c, 0, take, c, pos, n);
        processor.processBlock (io, midi);
    }
}

// The editor in a plain window at the top left, as the checks look at it; the
// caller keeps the editor and clears the window's content before either goes.
inline std::unique_ptr<juce::DocumentWindow> openEditorWindow (juce::Component& editor)
{
    auto window = std::make_unique<juce::DocumentWindow> ("Kestrin", juce::Colours::black, 0);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (&editor, true);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);
    return window;
}
