#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the window manager that a dialog on a window of its own belongs to the
// window that holds owner (X11's transient-for), so the dialog stays above that
// window whichever other window the user raises; a host that embeds the editor
// in a window of its own gets the dialog above that window. Nothing happens
// when either has no window, or on other systems. Message thread.
void keepDialogAboveWindowOf (juce::Component& dialog, juce::Component& owner);
