/*
 * Routes keys between the embedded page window and the host's window as synthetic X key events.
 * Key presses arriving at the editor's top-level component are sent to the page's window. Page
 * "hostKey" messages are sent to the host's top-level window. Three RecentKeys logs remember what
 * went each way for a second, so an echo coming back is swallowed rather than forwarded again.
 * Both directions reduce a key to a lower-case keysym plus shift, ctrl and alt, because an echo is
 * only recognised when the two forms compare equal. The key listener moves to the new top-level
 * component whenever the editor's parent hierarchy changes.
 */
#if defined (__linux__) || defined (__FreeBSD__)
 // The framework's X connection and its Xlib bindings: errors on that
 // connection never reach a host's handler that would end the process.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "HostKeys.h"

namespace
{
    // Entries older than this are pruned by add and ignored by takeEcho.
    constexpr double echoMs = 1000.0;
    // Keeps only the three flags fromPageKey can set; any other raw flag would make two forms of
    // the same key compare unequal.
    constexpr int modifierMask = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                               | juce::ModifierKeys::altModifier;

    // X keysyms of the keys with names (X11/keysymdef.h).
    struct NamedKey { const char* pageName; int keyPressCode; unsigned long keysym; };

    // Searched by page name in fromPageKey and by key code in fromKeyPress, so both directions
    // reach the same keysym.
    const NamedKey namedKeys[] = {
        { "Backspace",  juce::KeyPress::backspaceKey, 0xff08 },
        { "Tab",        juce::KeyPress::tabKey,       0xff09 },
        { "Enter",      juce::KeyPress::returnKey,    0xff0d },
        { "Escape",     juce::KeyPress::escapeKey,    0xff1b },
        { "Delete",     juce::KeyPress::deleteKey,    0xffff },
        { "Insert",     juce::KeyPress::insertKey,    0xff63 },
        { "Home",       juce::KeyPress::homeKey,      0xff50 },
        { "End",        juce::KeyPress::endKey,       0xff57 },
        { "PageUp",     juce::KeyPress::pageUpKey,    0xff55 },
        { "PageDown",   juce::KeyPress::pageDownKey,  0xff56 },
        { "ArrowLeft",  juce::KeyPress::leftKey,      0xff51 },
        { "ArrowUp",    juce::KeyPress::upKey,        0xff52 },
        { "ArrowRight", juce::KeyPress::rightKey,     0xff53 },
        { "ArrowDown",  juce::KeyPress::downKey,      0xff54 },
        { "F1",  juce::KeyPress::F1Key,  0xffbe }, { "F2",  juce::KeyPress::F2Key,  0xffbf },
        { "F3",  juce::KeyPress::F3Key,  0xffc0 }, { "F4",  juce::KeyPress::F4Key,  0xffc1 },
        { "F5",  juce::KeyPress::F5Key,  0xffc2 }, { "F6",  juce::KeyPress::F6Key,  0xffc3 },
        { "F7",  juce::KeyPress::F7Key,  0xffc4 }, { "F8",  juce::KeyPress::F8Key,  0xffc5 },
        { "F9",  juce::KeyPress::F9Key,  0xffc6 }, { "F10", juce::KeyPress::F10Key, 0xffc7 },
        { "F11", juce::KeyPress::F11Key, 0xffc8 }, { "F12", juce::KeyPress::F12Key, 0xffc9 },
    };

    // A character's keysym: Latin-1 as itself, the rest of Unicode above 0x1000000.
    unsigned long keysymOfCharacter (juce::juce_wchar c)
    {
        // Lower-casing makes "A" from the page and a shifted A from the host the same keysym;
        // shift travels in the modifiers. 'É' (U+00C9) becomes U+00E9, below 0x100, so it is its
        // own keysym, while '€' (U+20AC) gives 0x10020AC.
        c = juce::CharacterFunctions::toLowerCase (c);
        // Control characters and DEL give 0, the no-key value.
        if (c < 0x20 || c == 0x7f)
            return 0;
        return c < 0x100 ? (unsigned long) c : 0x1000000UL + (unsigned long) c;
    }
}

HostKeys::Key HostKeys::fromPageKey (const juce::String& key, bool shift, bool ctrl, bool alt)
{
    Key k;
    k.modifiers = (shift ? juce::ModifierKeys::shiftModifier : 0) | (ctrl ? juce::ModifierKeys::ctrlModifier : 0)
                | (alt ? juce::ModifierKeys::altModifier : 0);

    for (const auto& named : namedKeys)
        if (key == named.pageName)
            k.keysym = named.keysym;

    // One character (a surrogate pair counts as one).
    if (k.keysym == 0 && key.length() == 1)
        k.keysym = keysymOfCharacter (key[0]);

    // "Enter" with ctrl gives the table's keysym with the ctrl flag; a longer name missing from
    // the table, such as "Shift", keeps keysym 0, and takePageMessage then drops the key.
    return k;
}

HostKeys::Key HostKeys::fromKeyPress (const juce::KeyPress& press)
{
    Key k;
    k.modifiers = press.getModifiers().getRawFlags() & modifierMask;

    for (const auto& named : namedKeys)
        if (press.getKeyCode() == named.keyPressCode)
            k.keysym = named.keysym;

    // The text character is used only when it is printable; otherwise the key code goes through
    // keysymOfCharacter, which lower-cases it too.
    if (k.keysym == 0)
    {
        const auto text = press.getTextCharacter();
        k.keysym = keysymOfCharacter (text >= 0x20 ? text : (juce::juce_wchar) press.getKeyCode());
    }

    return k;
}

void HostKeys::RecentKeys::add (const Key& key, double nowMs)
{
    // Entries are appended in time order, so the stale ones sit at the front and pruning can stop
    // at the first fresh one.
    while (! sent.empty() && nowMs - sent.front().ms > echoMs)
        sent.pop_front();
    sent.push_back ({ key, nowMs });
}

bool HostKeys::RecentKeys::takeEcho (const Key& key, double nowMs)
{
    // The whole deque is scanned and ages are checked here, because stale entries stay until the
    // next add; only the first match is removed, so a key sent twice needs two echoes.
    for (auto it = sent.begin(); it != sent.end(); ++it)
    {
        if (nowMs - it->ms <= echoMs && it->key == key)
        {
            sent.erase (it);
            return true;
        }
    }
    return false;
}

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
namespace
{
    using juce::X11Symbols;

    bool hasProperty (::Display* display, ::Window window, const char* name)
    {
        // With only-if-exists set, an atom that no client ever created comes back as None, so no
        // window can carry that property.
        const auto atom = X11Symbols::getInstance()->xInternAtom (display, name, True);
        if (atom == None)
            return false;
        // Only whether the property exists matters, so at most one item of it is fetched.
        juce::XWindowSystemUtilities::GetXProperty prop (display, window, atom, 0, 1, false, AnyPropertyType);
        return prop.success && prop.actualType != None;
    }

    ::Window parentOf (::Display* display, ::Window window, ::Window& root)
    {
        ::Window parent = 0, *children = nullptr;
        unsigned int count = 0;
        // A failed query gives 0, which ends the upward walk in hostWindowAround.
        if (! X11Symbols::getInstance()->xQueryTree (display, window, &root, &parent, &children, &count))
            return 0;
        if (children != nullptr)
            X11Symbols::getInstance()->xFree (children);
        return parent;
    }

    // The host's top-level window around ours: the first one above it that the
    // window manager manages, else the one just below the root. None when ours
    // is itself the top level (the standalone app).
    ::Window hostWindowAround (::Display* display, ::Window own)
    {
        // Our own window carries WM_STATE only when it is itself a managed top-level window.
        if (hasProperty (display, own, "WM_STATE"))
            return 0;
        ::Window root = 0, below = 0;
        // Each query also refreshes root, so the walk stops at the screen's root window.
        for (auto w = parentOf (display, own, root); w != 0 && w != root; w = parentOf (display, w, root))
        {
            if (hasProperty (display, w, "WM_STATE"))
                return w;
            below = w;
        }
        // The last window before the root, or 0 when our parent is the root itself.
        return below;
    }

    // The page's window: the embedded client below ours (it carries _XEMBED_INFO).
    ::Window pageWindowBelow (::Display* display, ::Window own, int depth = 3)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // At each level every direct child is checked before any is searched deeper; the default
        // depth of 3 reaches great-grandchildren.
        if (depth == 0 || ! X11Symbols::getInstance()->xQueryTree (display, own, &root, &parent, &children, &count))
            return 0;
        ::Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
            if (hasProperty (display, children[i], "_XEMBED_INFO"))
                found = children[i];
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = pageWindowBelow (display, children[i], depth - 1);
        if (children != nullptr)
            X11Symbols::getInstance()->xFree (children);
        return found;
    }

    bool sendKey (::Display* display, ::Window target, const HostKeys::Key& key, bool down)
    {
        auto* x11 = X11Symbols::getInstance();
        // A keycode of 0 means the current keyboard map has no key for this keysym, so nothing is
        // sent and the caller sees false.
        const auto keycode = x11->xKeysymToKeycode (display, (KeySym) key.keysym);
        if (target == 0 || keycode == 0)
            return false;

        XKeyEvent event {};
        event.type = down ? 2 /* KeyPress */ : KeyRelease;
        event.display = display;
        event.window = target;
        event.root = x11->xRootWindow (display, x11->xDefaultScreen (display));
        event.subwindow = None;
        event.time = CurrentTime;
        event.x = event.y = event.x_root = event.y_root = 1;
        event.same_screen = True;
        event.keycode = keycode;
        // Shift, ctrl and alt become the X state masks, with alt carried as Mod1.
        event.state = ((key.modifiers & juce::ModifierKeys::shiftModifier) != 0 ? ShiftMask : 0)
                    | ((key.modifiers & juce::ModifierKeys::ctrlModifier) != 0 ? ControlMask : 0)
                    | ((key.modifiers & juce::ModifierKeys::altModifier) != 0 ? Mod1Mask : 0);

        x11->xSendEvent (display, target, False, down ? KeyPressMask : KeyReleaseMask, (XEvent*) &event);
        // Flushing sends the event out now rather than at the framework's next flush.
        x11->xFlush (display);
        return true;
    }

    ::Display* displayOf (juce::Component& c, ::Window& own)
    {
        auto* peer = c.getPeer();
        auto* xws = juce::XWindowSystem::getInstanceWithoutCreating();
        // With no peer (the editor not on screen) or no X display, callers send nothing.
        if (peer == nullptr || xws == nullptr || xws->getDisplay() == nullptr)
            return nullptr;
        own = (::Window) peer->getNativeHandle();
        return xws->getDisplay();
    }
}
#endif

//==============================================================================
HostKeys::HostKeys (juce::Component& e) : editor (e)
{
    editor.addComponentListener (this);
    // The top-level component can change after construction, when the editor is placed in a
    // window, so this also runs on every parent hierarchy change.
    listenToTopLevel();
}

HostKeys::~HostKeys()
{
    editor.removeComponentListener (this);
    if (listened != nullptr)
        listened->removeKeyListener (this);
}

void HostKeys::componentParentHierarchyChanged (juce::Component&)
{
    listenToTopLevel();
}

void HostKeys::listenToTopLevel()
{
    auto* top = editor.getTopLevelComponent();
    // The same top-level component is left alone, so the listener is never added twice.
    if (top == listened.getComponent())
        return;
    if (listened != nullptr)
        listened->removeKeyListener (this);
    // The SafePointer turns null if that component is deleted, and removal is then skipped.
    listened = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

bool HostKeys::keyPressed (const juce::KeyPress& press, juce::Component*)
{
    const auto key = fromKeyPress (press);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // A key the page just gave back, returned by the host: it is nobody's.
    if (sentToHost.takeEcho (key, now))
        return true;

   #if JUCE_LINUX || JUCE_BSD
    ::Window own = 0;
    if (auto* display = displayOf (editor, own))
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        const auto page = pageWindowBelow (display, own);
        // The framework reports presses only, so each one goes to the page as a press followed by
        // a release; it is logged as sent only when the press could be sent.
        if (sendKey (display, page, key, true))
        {
            sendKey (display, page, key, false);
            sentToPage.add (key, now);
            return true;
        }
    }
   #endif
    // False leaves the key to the framework's usual handling.
    return false;
}

bool HostKeys::takePageMessage (const juce::var& message)
{
    // Any other message returns false, so the caller handles it itself.
    if (message.getProperty ("type", {}).toString() != "hostKey")
        return false;

    const auto key = fromPageKey (message.getProperty ("key", {}).toString(),
                                  (bool) message.getProperty ("shift", false),
                                  (bool) message.getProperty ("ctrl", false),
                                  (bool) message.getProperty ("alt", false));
    const bool down = (bool) message.getProperty ("down", false);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // A key X cannot name is taken but sent nowhere.
    if (key.keysym == 0)
        return true;

    // A key the host handed to the page: the host has had it already (its
    // release goes with it).
    if (down && sentToPage.takeEcho (key, now))
    {
        // The host has already handled this press, so its release coming from the page is dropped
        // too.
        releasesToDrop.add (key, now);
        return true;
    }
    if (! down && releasesToDrop.takeEcho (key, now))
        return true;

   #if JUCE_LINUX || JUCE_BSD
    ::Window own = 0;
    if (auto* display = displayOf (editor, own))
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // Both presses and releases are sent, but only presses are logged, because the host's echo
        // arrives through keyPressed, which sees presses only.
        if (sendKey (display, hostWindowAround (display, own), key, down) && down)
            sentToHost.add (key, now);
    }
   #endif
    return true;
}
