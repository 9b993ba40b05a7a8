// A page that starts again in an open window (a reload, a session set from
// outside) gets the session as it stands, and nothing the page held before
// writes over a session set from outside.
#include <gtest/gtest.h>

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "support/MakeProcessor.h"

namespace
{
juce::MemoryBlock stateOf (const char* uiState, const char* name, double bpm)
{
    auto p = makeProcessor();
    juce::MemoryBlock wav ("RIFF....WAVE", 12);
    p->setSourceAudio (name, bpm, false, wav);
    p->setSourceUiState (uiState);
    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    return blob;
}

struct OpenWindow : ::testing::Test
{
    OpenWindow()
    {
        processor = makeProcessor();
        editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
        editor->onEmitToPage = [this] (const juce::Identifier& id, const juce::var& payload)
        {
            if (id.toString() == "ksRestore")
                restores.add (payload["uiState"].toString() + "|" + payload["name"].toString());
        };
        editor->pageLoadStarting(); // the window's own first load
    }

    void send (const juce::String& json) { editor->handleNativeMessage (juce::JSON::parse (json)); }

    // A page's start: its default edit state, then "ready".
    void pageStarts()
    {
        send (R"({"type":"uiState","json":"{\"default\":true}"})");
        send (R"({"type":"ready"})");
    }

    void edit (const char* json)
    {
        send (juce::String (R"({"type":"uiState","json":)") + juce::JSON::toString (juce::String (json)) + "}");
    }

    // The page reports a loop: the one it restored, or one the user chose.
    void loop (const char* name, bool demo = false)
    {
        send (juce::String (R"({"type":"sourceAudio","bpm":97,"wavBase64":"UklGRi4uLi5XQVZF","name":)")
              + juce::JSON::toString (juce::String (name)) + (demo ? R"(,"demo":true})" : R"(,"demo":false})"));
    }

    juce::String live() const { return processor->getSourceInfo().uiState + "|" + processor->getSourceInfo().name; }

    void setFromOutside (const juce::MemoryBlock& blob) { processor->setStateInformation (blob.getData(), (int) blob.getSize()); }

    std::unique_ptr<KestrinProcessor> processor;
    std::unique_ptr<KestrinEditor> editor;
    juce::StringArray restores;
};
} // namespace

TEST_F (OpenWindow, AReloadedPageGetsTheSessionAsItStandsNow)
{
    pageStarts();
    juce::MemoryBlock wav ("RIFF", 4);
    send (R"({"type":"sourceAudio","name":"My take","bpm":97,"demo":false,"wavBase64":"UklGRg=="})");
    edit (R"({"bpmOverride":97})");
    ASSERT_EQ (live(), R"({"bpmOverride":97}|My take)");

    // A capture the page loaded before is in the session; the new page must
    // not load it again over the session's edits.
    processor->prepareToPlay (44100.0, 4096);
    processor->startCapture();
    editor->timerCallback();
    juce::AudioBuffer<float> take (2, 4096);
    take.clear();
    juce::MidiBuffer midi;
    processor->processBlock (take, midi);
    processor->stopCapture();
    editor->timerCallback();
    ASSERT_EQ (editor->protocol.captureId, 1);

    // A reload: the new page's start-up default does not reach the session,
    // and its "ready" is answered with the session it had reached.
    editor->pageLoadStarting();
    EXPECT_EQ (editor->protocol.captureId, 0);
    edit (R"({"late":"from the page going away"})");
    pageStarts();
    EXPECT_EQ (live(), R"({"bpmOverride":97}|My take)");
    ASSERT_EQ (restores.size(), 1);
    EXPECT_EQ (restores[0], R"({"bpmOverride":97}|My take)");
    EXPECT_EQ (editor->protocol.restoreInfo.wav, wav);

    // Once the page has its loop back, its edits are the session again.
    edit (R"({"bpmOverride":98})");
    EXPECT_EQ (live(), R"({"bpmOverride":97}|My take)");
    send (R"({"type":"sourceAudio","name":"My take","bpm":97,"demo":false,"wavBase64":"UklGRg=="})");
    EXPECT_EQ (live(), R"({"bpmOverride":97}|My take)");
    edit (R"({"bpmOverride":98})");
    EXPECT_EQ (live(), R"({"bpmOverride":98}|My take)");
}

TEST_F (OpenWindow, ASessionSetFromOutsideIsShownAndNotOverwrittenByThePageBefore)
{
    pageStarts();
    loop ("Old loop");
    edit (R"({"bpmOverride":105})");
    const auto preset = stateOf (R"({"bpmOverride":97})", "Preset loop", 97.0);

    // As a host loads a preset (on any thread); the page still shows 105 and edits on.
    const auto loadsBefore = processor->getSessionLoadCount();
    std::thread ([&] { setFromOutside (preset); }).join();
    EXPECT_EQ (processor->getSessionLoadCount(), loadsBefore + 1);
    edit (R"({"bpmOverride":105,"layered":false})");
    send (R"({"type":"sourceAudio","name":"Old loop","bpm":105,"demo":true})");
    EXPECT_EQ (live(), R"({"bpmOverride":97}|Preset loop)");

    // The window's next tick loads the page again; a "ready" of the old page
    // releases nothing, the new page's does and is answered with the preset.
    editor->timerCallback();
    send (R"({"type":"ready"})");
    edit (R"({"bpmOverride":105})");
    EXPECT_EQ (live(), R"({"bpmOverride":97}|Preset loop)");
    editor->pageLoadStarting();
    pageStarts();
    ASSERT_EQ (restores.size(), 1);
    EXPECT_EQ (restores[0], R"({"bpmOverride":97}|Preset loop)");
    loop ("Preset loop");
    edit (R"({"bpmOverride":97,"layered":false})");
    EXPECT_EQ (live(), R"({"bpmOverride":97,"layered":false}|Preset loop)");

    // The same session set again changes nothing and loads no page.
    const auto same = stateOf (R"({"bpmOverride":97,"layered":false})", "Preset loop", 97.0);
    setFromOutside (same);
    EXPECT_EQ (processor->getSessionLoadCount(), loadsBefore + 1);
    EXPECT_FALSE (processor->areSourceReportsHeld());
}

TEST_F (OpenWindow, ASessionSetBeforeTheWindowOpensIsNotOverwrittenByThePagesStartUpDefault)
{
    editor.reset();
    restores.clear();
    setFromOutside (stateOf (R"({"saved":1})", "Saved", 90.0));
    editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
    editor->onEmitToPage = [this] (const juce::Identifier& id, const juce::var& payload)
    {
        if (id.toString() == "ksRestore")
            restores.add (payload["uiState"].toString());
    };
    editor->pageLoadStarting();
    editor->timerCallback(); // the load before the window opened is already shown: no reload
    EXPECT_EQ (editor->protocol.restoreInfo.name, "Saved");
    pageStarts();
    EXPECT_EQ (live(), R"({"saved":1}|Saved)");
    ASSERT_EQ (restores.size(), 1);
    EXPECT_EQ (restores[0], R"({"saved":1})");
    loop ("Saved");
    edit (R"({"saved":2})");
    EXPECT_EQ (live(), R"({"saved":2}|Saved)");
}

// Hosts delete the window when it closes, and a user may close it at any
// moment of its page's start: until the page has its session back, the
// session stays exactly as it was, in the first window after a session was
// loaded and in every later one.
TEST_F (OpenWindow, AWindowClosedBeforeItsPageWasRestoredLeavesTheSession)
{
    editor.reset();
    const auto saved = stateOf (R"({"layered":false,"bpmOverride":97})", "Saved", 97.0);
    setFromOutside (saved);
    const auto session = live();
    const auto wav = processor->getSourceInfo().wav;

    struct Stage { const char* what; std::function<void (OpenWindow&)> reached; };
    const Stage stages[] = {
        { "nothing", [] (OpenWindow&) {} },
        { "its start-up defaults", [] (OpenWindow& w) { w.send (R"({"type":"uiState","json":"{\"default\":true}"})"); } },
        { "ready", [] (OpenWindow& w) { w.pageStarts(); } },
        { "the edits of a load begun", [] (OpenWindow& w) { w.pageStarts(); w.edit (R"({"layered":false})"); } },
        { "the restored loop", [] (OpenWindow& w) { w.pageStarts(); w.edit (R"({"layered":false})"); w.loop ("Saved"); } },
        { "the restored loop and edits", [] (OpenWindow& w) {
              w.pageStarts(); w.edit (R"({"layered":false})"); w.loop ("Saved"); w.edit (R"({"layered":false,"bpmOverride":97})"); } },
    };
    for (int window = 0; window < 2; ++window)
        for (const auto& stage : stages)
        {
            editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
            editor->pageLoadStarting();
            stage.reached (*this);
            editor.reset();
            EXPECT_EQ (live(), session) << "window " << window << ", closed after " << stage.what;
            EXPECT_TRUE (processor->getSourceInfo().wav == wav) << "window " << window << ", closed after " << stage.what;
        }

    // A loop the user chose before the restore arrived is the newer choice:
    // it and the edits the page reported with it are the session.
    editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none);
    editor->pageLoadStarting();
    pageStarts();
    edit (R"({"layered":true})");
    loop ("Dropped take");
    EXPECT_EQ (live(), R"({"layered":true}|Dropped take)");
}

// A session set from outside after the page took its session and before the
// window noticed: that page's loop does not release the newer session's hold.
TEST_F (OpenWindow, APageReleasesOnlyTheHoldOfTheSessionItWasRestoredFrom)
{
    setFromOutside (stateOf (R"({"first":1})", "First", 90.0));
    editor->pageLoadStarting(); // the window loads its page again on the first session
    editor->timerCallback();
    send (R"({"type":"uiState","json":"{\"default\":true}"})");

    setFromOutside (stateOf (R"({"second":2})", "Second", 91.0)); // the timer has not run yet
    send (R"({"type":"ready"})");
    ASSERT_EQ (restores.size(), 1);
    EXPECT_EQ (restores[0], R"({"first":1}|First)");
    loop ("First");
    edit (R"({"first":1,"more":true})");
    EXPECT_EQ (live(), R"({"second":2}|Second)");
    EXPECT_TRUE (processor->areSourceReportsHeld());

    // The window then shows the newer session, whose page does release it.
    editor->timerCallback();
    editor->pageLoadStarting();
    pageStarts();
    ASSERT_EQ (restores.size(), 2);
    EXPECT_EQ (restores[1], R"({"second":2}|Second)");
    loop ("Second");
    edit (R"({"second":3})");
    EXPECT_EQ (live(), R"({"second":3}|Second)");
}

// A file dropped while the page is still starting reaches it once it is
// ready, after its restore, so the drop is the newer choice.
TEST_F (OpenWindow, ADropBeforeThePageIsReadyIsHandedOverAfterItsRestore)
{
    setFromOutside (stateOf (R"({"saved":1})", "Saved", 90.0));
    editor->timerCallback();
    editor->pageLoadStarting();
    juce::StringArray order;
    editor->onEmitToPage = [&order] (const juce::Identifier& id, const juce::var& payload)
    {
        if (id.toString() != "ksFromNative")
            order.add (id.toString() + (payload.hasProperty ("phase") ? ":" + payload["phase"].toString() : juce::String()));
    };
    const auto file = juce::File::createTempFile (".wav");
    file.replaceWithText ("RIFF");
    editor->filesDropped ({ file.getFullPathName() }, 10, 10);
    EXPECT_TRUE (order.isEmpty());
    pageStarts();
    EXPECT_EQ (order.joinIntoString (","), "ksRestore,ksFileDrag:drop");
    editor->filesDropped ({ file.getFullPathName() }, 10, 10); // a page that listens hears it at once
    EXPECT_EQ (order.joinIntoString (","), "ksRestore,ksFileDrag:drop,ksFileDrag:drop");
    file.deleteFile();
}
