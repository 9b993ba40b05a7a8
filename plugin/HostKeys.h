#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

// Keys between the page, the plug-in window and the host that holds it.
//
// The page runs in a window of another process embedded in ours, and takes
// the keyboard when it is clicked. Two ways around that are handled here:
// - a host that keeps the keyboard and hands its keys to the plug-in's window
//   (the VST3 view's key events, or an embedder that forwards X key events)
//   has them passed on to the page;
// - a key the page does not use (no text field, no key of its own) comes back
//   as a "hostKey" page message and is passed on to the host's window, so the
//   host's shortcuts work while the page holds the keyboard.
// A key that comes back from where it was just sent within a second is
// dropped, so no key goes round in circles. Only X11 windows take part;
// elsewhere, and with no host window around ours (the standalone app), keys
// the page does not use go nowhere.
//
// Message thread only, like the editor that owns it.
class HostKeys : private juce::KeyListener,
                 private juce::ComponentListener
{
public:
    // editor: the component whose peer window holds the page's window.
    explicit HostKeys (juce::Component& editor);
    ~HostKeys() override;

    // Takes a page message: true when it was a "hostKey" one.
    bool takePageMessage (const juce::var& message);

    // A key as X names it: a keysym (letters in lower case) and the
    // modifiers (juce::ModifierKeys shift, ctrl and alt flags) held with it.
    struct Key
    {
        unsigned long keysym = 0; // 0: no key X can name
        int modifiers = 0;

        bool operator== (const Key& other) const noexcept { return keysym == other.keysym && modifiers == other.modifiers; }
    };

    // A page key: KeyboardEvent.key and its modifier flags.
    static Key fromPageKey (const juce::String& key, bool shift, bool ctrl, bool alt);
    // A key the framework got from the host.
    static Key fromKeyPress (const juce::KeyPress& press);

    // Remembers keys sent one way for a second, so their echo is dropped.
    class RecentKeys
    {
    public:
        void add (const Key& key, double nowMs);
        bool takeEcho (const Key& key, double nowMs); // true, and forgotten, when sent within the last second

    private:
        struct Sent { Key key; double ms; };
        std::deque<Sent> sent;
    };

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void listenToTopLevel();

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> listened; // the top-level component this listens to
    RecentKeys sentToHost, sentToPage, releasesToDrop;

    JUCE_DECLARE_NON_COPYABLE (HostKeys)
};
