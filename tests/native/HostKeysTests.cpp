#include <gtest/gtest.h>

#include "HostKeys.h"

namespace
{
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

juce::var hostKey (const juce::String& key, bool down, bool withCtrl = false)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "hostKey");
    o->setProperty ("down", down);
    o->setProperty ("key", key);
    o->setProperty ("ctrl", withCtrl);
    return juce::var (o);
}
} // namespace

// The page names a key as the browser does, the framework as the host's window
// gave it; both must come out as the same X key, or an echo would not be told
// apart and a key handed on would go round again.
TEST (HostKeys, ThePageAndTheFrameworkNameAKeyAlike)
{
    struct Case { const char* pageKey; int modifiers; juce::KeyPress press; unsigned long keysym; };
    const Case cases[] = {
        { "a",          0,     juce::KeyPress ('a', 0, 'a'),                  0x61 },
        { "A",          shift, juce::KeyPress ('A', shift, 'A'),              0x61 },
        { "s",          ctrl,  juce::KeyPress ('s', ctrl, 0x13),              0x73 }, // Ctrl+S as X gives it: a control character
        { "1",          0,     juce::KeyPress ('1', 0, '1'),                  0x31 },
        { " ",          0,     juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '), 0x20 },
        { "é",          0,     juce::KeyPress (0xe9, 0, 0xe9),                0xe9 },
        { "€",          0,     juce::KeyPress (0x20ac, 0, 0x20ac),            0x10020ac },
        { "Enter",      0,     juce::KeyPress (juce::KeyPress::returnKey),    0xff0d },
        { "Escape",     0,     juce::KeyPress (juce::KeyPress::escapeKey),    0xff1b },
        { "Backspace",  0,     juce::KeyPress (juce::KeyPress::backspaceKey), 0xff08 },
        { "Delete",     0,     juce::KeyPress (juce::KeyPress::deleteKey),    0xffff },
        { "Tab",        shift, juce::KeyPress (juce::KeyPress::tabKey, shift, 0), 0xff09 },
        { "ArrowLeft",  alt,   juce::KeyPress (juce::KeyPress::leftKey, alt, 0),  0xff51 },
        { "Home",       0,     juce::KeyPress (juce::KeyPress::homeKey),      0xff50 },
        { "F5",         0,     juce::KeyPress (juce::KeyPress::F5Key),        0xffc2 },
    };
    for (const auto& c : cases)
    {
        const auto fromPage = HostKeys::fromPageKey (juce::CharPointer_UTF8 (c.pageKey),
                                                     (c.modifiers & shift) != 0, (c.modifiers & ctrl) != 0,
                                                     (c.modifiers & alt) != 0);
        const auto fromHost = HostKeys::fromKeyPress (c.press);
        EXPECT_EQ (fromPage.keysym, c.keysym) << c.pageKey;
        EXPECT_EQ (fromPage.modifiers, c.modifiers) << c.pageKey;
        EXPECT_TRUE (fromPage == fromHost) << c.pageKey << ": the framework's key is " << fromHost.keysym;
    }

    // Keys X has no name for here are nobody's: modifiers alone, names the browser invents.
    for (const auto* name : { "Shift", "Control", "Unidentified", "Dead", "" })
        EXPECT_EQ (HostKeys::fromPageKey (name, false, false, false).keysym, 0u) << name;
}

TEST (HostKeys, AKeyComesBackAsAnEchoOnceAndOnlyWithinASecond)
{
    HostKeys::RecentKeys recent;
    const HostKeys::Key s { 0x73, ctrl }, plainS { 0x73, 0 };
    recent.add (s, 1000.0);
    EXPECT_FALSE (recent.takeEcho (plainS, 1100.0)); // other modifiers: another key
    EXPECT_TRUE (recent.takeEcho (s, 1100.0));
    EXPECT_FALSE (recent.takeEcho (s, 1150.0));      // taken once

    recent.add (s, 2000.0);
    EXPECT_FALSE (recent.takeEcho (s, 3001.0));      // too late: a new press of the same key
}

// Without a window of its own (no peer, no display) a key message is still
// taken, and handed nowhere; every other message is left to the page protocol.
TEST (HostKeys, TakesHostKeyMessagesAndOnlyThose)
{
    juce::Component editor;
    HostKeys keys (editor);

    EXPECT_TRUE (keys.takePageMessage (hostKey ("s", true, true)));
    EXPECT_TRUE (keys.takePageMessage (hostKey ("s", false, true)));
    EXPECT_TRUE (keys.takePageMessage (hostKey ("Unidentified", true)));

    auto* ready = new juce::DynamicObject();
    ready->setProperty ("type", "ready");
    EXPECT_FALSE (keys.takePageMessage (juce::var (ready)));
    EXPECT_FALSE (keys.takePageMessage (juce::var ("hostKey")));
    EXPECT_FALSE (keys.takePageMessage (juce::var()));
}
