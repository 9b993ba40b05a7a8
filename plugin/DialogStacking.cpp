#include "DialogStacking.h"

#if JUCE_LINUX || JUCE_BSD

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    int ignoreErrors (Display*, XErrorEvent*) { return 0; }

    // The window the window manager manages for w: w itself or its nearest
    // ancestor with WM_STATE (a host embeds the editor's window in its own);
    // without a window manager, the ancestor just below the root.
    ::Window managedWindowOf (Display* display, ::Window w)
    {
        const Atom wmState = XInternAtom (display, "WM_STATE", True);

        for (int depth = 0; depth < 64 && w != 0; ++depth)
        {
            if (wmState != None)
            {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, left = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty (display, w, wmState, 0, 0, False, AnyPropertyType,
                                        &type, &format, &items, &left, &data) == Success)
                {
                    if (data != nullptr)
                        XFree (data);
                    if (type != None)
                        return w;
                }
            }

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                XFree (children);
            if (parent == 0 || parent == root)
                return w;
            w = parent;
        }
        return 0;
    }
}

void keepDialogAboveWindowOf (juce::Component& dialog, juce::Component& owner)
{
    auto* dialogPeer = dialog.getPeer();
    auto* ownerPeer = owner.getPeer();
    if (dialogPeer == nullptr || ownerPeer == nullptr || dialogPeer == ownerPeer)
        return;

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // A host's handler may end the process on any X error; a window that went
    // away meanwhile (the host's, closing) is not worth that.
    const auto hostHandler = XSetErrorHandler (ignoreErrors);
    const auto dialogWindow = (::Window) (juce::pointer_sized_uint) dialogPeer->getNativeHandle();
    const auto ownerWindow = managedWindowOf (display, (::Window) (juce::pointer_sized_uint) ownerPeer->getNativeHandle());
    if (ownerWindow != 0 && ownerWindow != dialogWindow)
        XSetTransientForHint (display, dialogWindow, ownerWindow);
    XSync (display, False);
    XSetErrorHandler (hostHandler);
    XCloseDisplay (display);
}

#else

void keepDialogAboveWindowOf (juce::Component&, juce::Component&) {}

#endif
