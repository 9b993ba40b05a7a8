/*
 * Tests the plug-in window: its starting size and resize limits, where the bottom drag strip sits,
 * and which status and capture events reach the page. Status ticks are sent only after the page
 * has said it is ready. The capture number counts only captures seen running that recorded audio.
 * The EditorWindow fixture prepares the processor at 44100 Hz with 128-sample blocks and builds
 * the editor only on request, so a test can set processor state first. The watchdog tests give the
 * processor a fake device and check that the editor's timer opens the private preview device only
 * after the host falls silent, and never in the standalone application.
 */
#include <gtest/gtest.h>

#include "KestrinEditor.h"
#include "KestrinProcessor.h"
#include "support/FakePreviewDevice.h"
#include "support/MakeProcessor.h"

namespace
{

// Each stereo 128-sample block is silent except for a 0.5 first sample, so a running capture
// receives audio.
void feedBlocks (KestrinProcessor& p, int blocks)
{
    juce::AudioBuffer<float> block (2, 128);
    block.clear();
    block.setSample (0, 0, 0.5f);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
        p.processBlock (block, midi);
}

struct EditorWindow : ::testing::Test
{
    std::unique_ptr<KestrinProcessor> processor = makeProcessor();
    std::unique_ptr<KestrinEditor> editor;

    void SetUp() override { processor->prepareToPlay (44100.0, 128); }
    // Calling build again replaces the window, which is how the capture test gets a fresh one.
    void build() { editor = std::make_unique<KestrinEditor> (*processor, KestrinEditor::WebView::none); }
    // The editor goes first, since it refers to the processor it was built with.
    void TearDown() override { editor.reset(); }
};
} // namespace

TEST_F (EditorWindow, StartsAt1020By810WithItsSizeLimits)
{
    build();
    EXPECT_EQ (editor->getWidth(), 1020);
    EXPECT_EQ (editor->getHeight(), 810);
    EXPECT_TRUE (editor->isResizable());

    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 760);
    EXPECT_EQ (limits->getMinimumHeight(), 560);
    EXPECT_EQ (limits->getMaximumWidth(), 2400);
    EXPECT_EQ (limits->getMaximumHeight(), 1800);
    // In JUCE a ratio of 0 means no aspect ratio is fixed.
    EXPECT_EQ (limits->getFixedAspectRatio(), 0.0);

    EXPECT_EQ (editor->protocol.captureId, 0);
    EXPECT_FALSE (editor->protocol.wasCapturing);
    EXPECT_TRUE (editor->currentExportName.isEmpty());
    EXPECT_TRUE (editor->exportBase64.isEmpty());
}

// The strip starts at y = height - 34, for example 810 - 34 = 776. A window 34 pixels high or less
// is strip from top to bottom.
TEST_F (EditorWindow, StripTakesTheBottom34PixelsOrTheWholeOfALowWindow)
{
    build();
    struct Case { int w, h; juce::Rectangle<int> strip; };
    const Case cases[] {
        { 1020, 810, { 0, 776, 1020, 34 } },
        { 900, 600, { 0, 566, 900, 34 } },
        { 800, 34, { 0, 0, 800, 34 } },
        { 800, 20, { 0, 0, 800, 20 } },
    };
    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        EXPECT_EQ (editor->dragBar.getBounds(), c.strip) << c.w << "x" << c.h;
    }
    EXPECT_TRUE (editor->dragBar.isVisible());
}

TEST_F (EditorWindow, StatusTicksReachThePageOnlyOnceItSaidReady)
{
    build();
    int statuses = 0;
    editor->onEmitToPage = [&] (const juce::Identifier& event, const juce::var&)
    {
        statuses += event.toString() == "ksFromNative" ? 1 : 0;
    };

    // Ticks before "ready" emit nothing. "Ready" emits one status at once, and after that each
    // tick emits one.
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ (statuses, 0);

    // The var takes over the object and keeps it alive by reference count.
    auto* ready = new juce::DynamicObject();
    ready->setProperty ("type", "ready");
    editor->handleNativeMessage (juce::var (ready));
    EXPECT_EQ (statuses, 1); // at once

    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ (statuses, 3);
}

TEST_F (EditorWindow, CaptureNumberRisesOnceForEachCaptureThatRecordedAudio)
{
    build();
    editor->timerCallback();
    EXPECT_EQ (editor->protocol.captureId, 0);

    processor->startCapture();
    editor->timerCallback(); // seen running
    feedBlocks (*processor, 4);
    processor->stopCapture();
    // Seen running on one tick and stopped with audio on the next, the capture raises the number
    // once.
    editor->timerCallback();
    EXPECT_EQ (editor->protocol.captureId, 1);
    editor->timerCallback();
    EXPECT_EQ (editor->protocol.captureId, 1);

    // Started and stopped between two ticks: never seen running.
    processor->startCapture();
    feedBlocks (*processor, 4);
    processor->stopCapture();
    editor->timerCallback();
    EXPECT_EQ (editor->protocol.captureId, 1);

    // Ended without audio.
    processor->startCapture();
    editor->timerCallback();
    processor->stopCapture();
    editor->timerCallback();
    EXPECT_EQ (editor->protocol.captureId, 1);

    // A reopened window counts from 0 again.
    build();
    EXPECT_EQ (editor->protocol.captureId, 0);
}

TEST_F (EditorWindow, RestoreSnapshotIsTakenOnceAtConstruction)
{
    juce::MemoryBlock wav ("RIFF", 4);
    processor->setSourceUiState ("{\"saved\":true}");
    processor->setSourceAudio ("Saved take", 100.0, false, wav);
    build();

    // Changes made after construction must not reach the snapshot the window took.
    juce::MemoryBlock none;
    processor->setSourceUiState ("{}");
    processor->setSourceAudio ("Default", 0.0, true, none);

    EXPECT_EQ (editor->protocol.restoreInfo.uiState, "{\"saved\":true}");
    EXPECT_EQ (editor->protocol.restoreInfo.name, "Saved take");
    EXPECT_EQ (editor->protocol.restoreInfo.bpm, 100.0);
    EXPECT_FALSE (editor->protocol.restoreInfo.demo);
    EXPECT_EQ (editor->protocol.restoreInfo.wav, juce::MemoryBlock ("RIFF", 4));
}

TEST_F (EditorWindow, EveryEmissionPassesTheObserverSeam)
{
    build();
    std::vector<std::pair<juce::String, juce::String>> seen;
    editor->onEmitToPage = [&] (const juce::Identifier& id, const juce::var& payload)
    {
        seen.emplace_back (id.toString(), juce::JSON::toString (payload, true));
    };

    auto* obj = new juce::DynamicObject();
    obj->setProperty ("reqId", "r1");
    // Whatever is emitted reaches onEmitToPage with its id and payload unchanged.
    editor->emitToPage ("ksStretchResult", juce::var (obj));
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].first, "ksStretchResult");
    EXPECT_EQ (seen[0].second, "{\"reqId\": \"r1\"}");
}

TEST_F (EditorWindow, StandaloneEditorBuildsWithoutAWrapperHolder)
{
    auto standalone = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_TRUE (standalone->isStandalone());

    auto e = std::make_unique<KestrinEditor> (*standalone, KestrinEditor::WebView::none);
    e->timerCallback(); // no watchdog in the standalone application
    EXPECT_FALSE (standalone->isPreviewDeviceOpen());
    e.reset();
}

namespace
{
// A plug-in processor whose private device is the fake one.
std::unique_ptr<PreviewTestProcessor> processorWithFakeDevice (juce::AudioProcessor::WrapperType wrapper, FakeDevice*& device)
{
    auto p = makeProcessor<PreviewTestProcessor> (wrapper);
    p->deviceSetup = [&device] (juce::AudioDeviceManager& m)
    {
        m.addAudioDeviceType (std::make_unique<FakeDeviceType> (device));
        // Opens the fake device with no inputs and two outputs.
        return m.initialiseWithDefaultDevices (0, 2);
    };
    p->prepareToPlay (44100.0, 64);
    return p;
}

// One silent block tells the processor that the host is calling it.
void oneHostBlock (KestrinProcessor& p)
{
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
}
} // namespace

TEST (EditorWatchdog, OpensThePrivateDeviceOnlyAfterHostSilenceAndClosesItWhenCallsResume)
{
    FakeDevice* device = nullptr;
    auto p = processorWithFakeDevice (juce::AudioProcessor::wrapperType_VST3, device);
    auto editor = std::make_unique<KestrinEditor> (*p, KestrinEditor::WebView::none);

    oneHostBlock (*p); // the host is playing
    editor->timerCallback();
    EXPECT_FALSE (p->isPreviewDeviceOpen());
    // deviceAttempts counts attempts to open the device, not successes.
    EXPECT_EQ (p->deviceAttempts, 0);

    juce::Thread::sleep (450); // more than 400 ms without a processBlock call
    editor->timerCallback();
    EXPECT_TRUE (p->isPreviewDeviceOpen());
    editor->timerCallback(); // already open: not opened again
    EXPECT_EQ (p->deviceAttempts, 1);

    oneHostBlock (*p); // calls resume: closed on the next tick
    editor->timerCallback();
    EXPECT_FALSE (p->isPreviewDeviceOpen());

    juce::Thread::sleep (450);
    editor->timerCallback();
    ASSERT_TRUE (p->isPreviewDeviceOpen());
    editor.reset(); // an editor that goes closes the device it opened
    EXPECT_FALSE (p->isPreviewDeviceOpen());
}

TEST (EditorWatchdog, StandaloneNeverOpensThePrivateDevice)
{
    FakeDevice* device = nullptr;
    auto p = processorWithFakeDevice (juce::AudioProcessor::wrapperType_Standalone, device);
    KestrinEditor editor (*p, KestrinEditor::WebView::none);
    editor.timerCallback(); // processBlock never called: idle for ever
    EXPECT_FALSE (p->isPreviewDeviceOpen());
    EXPECT_EQ (p->deviceAttempts, 0);
}
