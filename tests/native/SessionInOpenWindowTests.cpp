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

    // Once ready, the new page's edits are the session again.
    edit (R"({"bpmOverride":98})");
    EXPECT_EQ (live(), R"({"bpmOverride":98}|My take)");
}

TEST_F (OpenWindow, ASessionSetFromOutsideIsShownAndNotOverwrittenByThePageBefore)
{
    pageStarts();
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
    edit (R"({"saved":2})");
    EXPECT_EQ (live(), R"({"saved":2}|Saved)");
}
